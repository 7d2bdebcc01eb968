/*
 * Picks the prefix folder from the environment, read anew at each call, without checking that the
 * folder exists.
 */
#include "platform/wine_prefix_posix.hpp"

#include <cstdlib>

namespace qbt::platform {

std::filesystem::path wine_prefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix != nullptr && prefix[0] == '/') return prefix;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".wine";
    return {};
}

}  // namespace qbt::platform
