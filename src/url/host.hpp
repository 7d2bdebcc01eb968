// Host parsing: the text between a URL's "//" (and credentials) and its port
// or path, turned into the serialized host.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qbt::url {

enum class HostKind {
    domain,  // hosts of special URLs: domains, IPv4 and IPv6 addresses
    opaque,  // hosts of other URLs: kept as written, apart from encoding
};

// The serialized host for `input` (UTF-8, tabs and newlines already removed):
// - "[...]": an IPv6 address, written back compressed ("[::1]"); fails with
//   "invalid IPv6 address" if it does not parse or lacks the "]".
// - HostKind::opaque: `input` with C0 controls and non-ASCII percent-encoded;
//   fails with "invalid domain character" on a forbidden host code point
//   (NUL, tab, LF, CR, space, # / : < > ? @ [ \ ] ^ |). May be empty.
// - HostKind::domain: percent-decoded, then domain_to_ascii (idna.hpp, which
//   can fail with "invalid international domain name" or "empty host"); the
//   result fails with "invalid domain character" if it holds a forbidden host
//   code point, another C0 control, "%" or DEL. A domain whose last label is a
//   number must be an IPv4 address, written back as four decimal numbers, else
//   "invalid IPv4 address". An empty input fails with "empty host".
qbt::Result<std::string> parse_host(std::string_view input, HostKind kind);

}  // namespace qbt::url
