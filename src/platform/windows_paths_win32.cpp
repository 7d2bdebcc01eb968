/*
 * Turns the UTF-8 path into a native wide one without checking its form.
 */
#include "platform/windows_paths.hpp"

#include "platform/wide_text_win32.hpp"

namespace qbt::platform {

std::filesystem::path native_from_windows(std::string_view windows_path) {
    return std::filesystem::path(wide_from_utf8(windows_path));
}

}  // namespace qbt::platform
