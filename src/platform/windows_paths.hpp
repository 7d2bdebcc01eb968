// Windows paths (the fixed install roots, the install folder the registry
// names) as native paths.
#pragma once

#include <filesystem>
#include <string_view>

namespace qbt::platform {

// On Windows the path as written. On Linux only a path from the root of a
// drive names a place: "X:\rest", "X:/rest" or "X:" alone (X an ASCII
// letter) is the drive as Wine shows it, "<prefix>/dosdevices/x:/rest" with
// "\" turned into "/", where <prefix> is wine_prefix() ($WINEPREFIX when set
// and absolute, else $HOME/.wine). Any other path (relative "Games\WoW",
// drive-relative "C:Games", a network path "\\server\share", empty) and any
// path without a usable prefix gives an empty result (it then names nothing).
std::filesystem::path native_from_windows(std::string_view windows_path);

}  // namespace qbt::platform
