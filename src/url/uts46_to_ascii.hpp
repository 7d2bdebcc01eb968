// UTS #46 ToASCII of a domain that is not all ASCII, as domain_to_ascii()
// (idna.hpp) asks for it: ICU of the build on Linux (idna_icu.cpp), the
// system's icu.dll or IdnToAscii on Windows (idna_win32.cpp).
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qbt::url {

// Fails with "invalid international domain name".
qbt::Result<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace qbt::url
