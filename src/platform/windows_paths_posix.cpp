#include "platform/windows_paths.hpp"

#include <cctype>
#include <cstdlib>
#include <string>

namespace qbt::platform {
namespace {

std::filesystem::path wine_prefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix != nullptr && prefix[0] == '/') return prefix;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".wine";
    return {};
}

}  // namespace

std::filesystem::path native_from_windows(std::string_view windows_path) {
    std::filesystem::path prefix = wine_prefix();
    if (prefix.empty()) return {};
    std::string rest(windows_path);
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        std::string drive = {static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0]))), ':'};
        rest.erase(0, 2);
        return prefix / "dosdevices" / (drive + rest);
    }
    return std::filesystem::path(rest);
}

}  // namespace qbt::platform
