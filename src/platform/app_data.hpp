// The user's roaming application-data folder (FOLDERID_RoamingAppData on
// Windows; the XDG configuration folder on Linux).
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace qbt::platform {

// The folder, or the error "could not locate your application data folder".
// On Linux: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
Result<std::filesystem::path> roaming_app_data_dir();

}  // namespace qbt::platform
