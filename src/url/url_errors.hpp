// The fixed messages of URL parsing failures. Callers show them to the user
// unchanged, so each text is part of the program's interface.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace qbt::url::messages {

inline constexpr std::string_view relative_url = "relative URL without a base";
inline constexpr std::string_view empty_host = "empty host";
inline constexpr std::string_view invalid_port = "invalid port number";
inline constexpr std::string_view invalid_ipv4 = "invalid IPv4 address";
inline constexpr std::string_view invalid_ipv6 = "invalid IPv6 address";
inline constexpr std::string_view invalid_domain_character = "invalid domain character";
inline constexpr std::string_view invalid_idn = "invalid international domain name";
inline constexpr std::string_view too_long = "URLs more than 4 GB are not supported";

// An Error carrying one of the texts above.
inline Error error(std::string_view message) { return Error(std::string(message)); }

}  // namespace qbt::url::messages
