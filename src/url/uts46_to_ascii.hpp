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

// Whether uts46_to_ascii() is UTS #46 with the URL Standard's options to the
// letter: true with ICU (Linux, and Windows with icu.dll); false where
// Windows' IdnToAscii stands in, whose IDNA2008 mapping differs for some
// names (tests/fixtures/url/idn_to_ascii_differences.txt lists them).
bool uts46_is_exact();

}  // namespace qbt::url
