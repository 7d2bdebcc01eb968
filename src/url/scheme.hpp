// The special schemes: those whose URLs always have a host and whose default
// ports the serializer leaves out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qbt::url {

// Whether `scheme` (lower case) is ftp, file, http, https, ws or wss.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme: 21, 80, 443, 80, 443 for ftp, http,
// https, ws, wss. Nothing for "file" and for every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace qbt::url
