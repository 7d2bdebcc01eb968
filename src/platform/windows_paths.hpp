// Windows paths written in the program (the fixed install roots) as native paths.
#pragma once

#include <filesystem>
#include <string_view>

namespace qbt::platform {

// On Windows the path as written. On Linux a path "X:\rest" names the drive
// as Wine shows it: "<prefix>/dosdevices/x:/rest" with "\" turned into "/",
// where <prefix> is $WINEPREFIX when set and absolute, else $HOME/.wine.
// Without a usable prefix the result is empty (it then names nothing).
std::filesystem::path native_from_windows(std::string_view windows_path);

}  // namespace qbt::platform
