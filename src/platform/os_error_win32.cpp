#include "platform/os_error.hpp"

#include <memory>

#include <windows.h>

#include "platform/wide_text_win32.hpp"

namespace qbt::platform {
namespace {

struct LocalFreeText {
    void operator()(wchar_t* text) const { LocalFree(text); }
};

// The system's text for `code` in the user's language, without the line end
// and the closing period Windows puts after it; "unknown error" when it has
// none.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::unique_ptr<wchar_t, LocalFreeText> owned(buffer);
    if (length == 0 || buffer == nullptr) return "unknown error";
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    if (!text.empty() && text.back() == L'.') text.remove_suffix(1);
    if (text.empty()) return "unknown error";
    return utf8_from_wide_lossy(text);
}

}  // namespace

std::string os_error_text(int code) {
    return system_text(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return Error(os_error_text(code)); }

Error last_os_error() { return os_error(static_cast<int>(GetLastError())); }

}  // namespace qbt::platform
