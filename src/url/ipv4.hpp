// IPv4 hosts: the number forms a URL may spell them in, and their dotted
// decimal serialization.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qbt::url {

// Whether the last label of an ASCII domain (ignoring one trailing ".") is a
// number: all decimal digits, or a valid "0x" hexadecimal or "0" octal number.
// Such a domain must parse as an IPv4 address.
bool ends_in_a_number(std::string_view domain);

// Parses one to four "."-separated numbers (decimal, "0x" hex, "0" octal; one
// trailing "." allowed), where the last number fills the remaining bytes:
// "1.2.3.4", "0x7f.1", "2130706433". Fails with "invalid IPv4 address" when a
// part is empty or not a number, there are more than four parts, a part other
// than the last exceeds 255, or the last exceeds what its bytes can hold.
qbt::Result<std::uint32_t> parse_ipv4(std::string_view input);

// The address as four decimal numbers joined by ".".
std::string serialize_ipv4(std::uint32_t address);

}  // namespace qbt::url
