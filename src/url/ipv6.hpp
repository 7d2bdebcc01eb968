// IPv6 hosts: the text between "[" and "]" of a URL, and its canonical form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qbt::url {

// The eight 16-bit pieces, most significant first.
using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses hex pieces separated by ":", with at most one "::" standing for a run
// of zero pieces and optionally an IPv4 dotted quad as the last 32 bits
// ("::ffff:1.2.3.4"). Fails with "invalid IPv6 address" on anything else:
// too many or too few pieces, a piece of more than four hex digits, a second
// "::", a bad dotted quad (leading zeros are not allowed in it).
qbt::Result<Ipv6Address> parse_ipv6(std::string_view input);

// Lower-case hex pieces without leading zeros, the first longest run of two or
// more zero pieces written "::". No brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace qbt::url
