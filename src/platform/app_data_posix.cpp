/*
 * Chooses the folder from environment variables alone, without touching the disk, so the path
 * returned need not exist.
 */
#include "platform/app_data.hpp"

#include <cstdlib>
#include <string_view>

namespace qbt::platform {

Result<std::filesystem::path> roaming_app_data_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value counts as unset: "conf" falls through to HOME.
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".config";
    return Error("could not locate your application data folder");
}

}  // namespace qbt::platform
