/*
 * Walks PATH from left to right and returns the first match.
 */
#include "support/find_program.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace qbt::testing {

std::filesystem::path find_on_path(std::string_view name) {
    const char* variable = std::getenv("PATH");
    std::string_view folders = variable != nullptr ? variable : "";
    while (!folders.empty()) {
        std::size_t colon = folders.find(':');
        std::filesystem::path candidate = std::filesystem::path(folders.substr(0, colon)) / name;
        std::error_code ec;
        // Empty and relative entries are skipped. X_OK also holds for folders that may be entered,
        // hence the check for a regular file.
        if (candidate.is_absolute() && ::access(candidate.c_str(), X_OK) == 0 &&
            std::filesystem::is_regular_file(candidate, ec))
            return candidate;
        // The entry without a colon after it was the last.
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace qbt::testing
