#include "platform/windows_paths.hpp"

#include <string>

#include "base/ascii.hpp"
#include "platform/wine_prefix_posix.hpp"

namespace qbt::platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// "X:" alone or followed by a separator: a path from the root of a drive.
bool is_absolute_drive_path(std::string_view path) {
    return path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':' &&
           (path.size() == 2 || is_separator(path[2]));
}

}  // namespace

std::filesystem::path native_from_windows(std::string_view windows_path) {
    // A relative or drive-relative path depends on a current folder this
    // program does not share with the game: it names nothing.
    if (!is_absolute_drive_path(windows_path)) return {};
    std::filesystem::path prefix = wine_prefix();
    if (prefix.empty()) return {};
    std::string drive_and_rest(windows_path);
    drive_and_rest[0] = ascii_lower(drive_and_rest[0]);
    for (char& c : drive_and_rest)
        if (c == '\\') c = '/';
    return prefix / "dosdevices" / drive_and_rest;
}

}  // namespace qbt::platform
