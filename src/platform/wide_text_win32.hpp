// UTF-8 and the UTF-16 of the Windows API (wchar_t is 16 bits there), for
// the *_win32.cpp files of this folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qbt::platform {

// The UTF-16 form of UTF-8 text, each maximal ill-formed subpart replaced by
// one U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);

// The UTF-8 form of UTF-16 text; nothing when it holds an unpaired surrogate.
std::optional<std::string> utf8_from_wide(std::wstring_view wide);

// The UTF-8 form of UTF-16 text, each unpaired surrogate replaced by U+FFFD.
std::string utf8_from_wide_lossy(std::wstring_view wide);

}  // namespace qbt::platform
