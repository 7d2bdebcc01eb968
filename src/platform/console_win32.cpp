#include "platform/console.hpp"

#include <algorithm>
#include <string>

#include <windows.h>

#include "platform/wide_text_win32.hpp"

namespace qbt::platform {
namespace {

// Larger writes to a console fail on some Windows versions; this size never does.
constexpr std::size_t kConsoleChunk = 8192;

void write_console(HANDLE console, std::string_view utf8) {
    std::wstring wide = wide_from_utf8(utf8);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        std::size_t count = std::min(rest.size(), kConsoleChunk);
        // A surrogate pair stays in one write.
        if (count < rest.size() && rest[count - 1] >= 0xD800 && rest[count - 1] <= 0xDBFF) --count;
        DWORD written = 0;
        if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(count), &written, nullptr) || written == 0)
            return;
        rest.remove_prefix(written);
    }
}

void write_bytes(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), count, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

// A console gets the text through its wide-character interface, whatever
// its code page; a file or pipe gets the UTF-8 bytes.
void write_stream(DWORD which, std::string_view utf8) {
    HANDLE stream = GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(stream, &mode)) {
        write_console(stream, utf8);
    } else {
        write_bytes(stream, utf8);
    }
}

}  // namespace

// A write to a closed pipe fails with an error on Windows, it sends no
// signal: nothing to prepare.
void init_console() {}

void write_stdout(std::string_view utf8) { write_stream(STD_OUTPUT_HANDLE, utf8); }
void write_stderr(std::string_view utf8) { write_stream(STD_ERROR_HANDLE, utf8); }

}  // namespace qbt::platform
