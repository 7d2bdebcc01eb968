/*
 * Converts text between UTF-8 and the UTF-16 of the Windows API. Towards UTF-16, ill-formed input
 * is repaired first, then each code point is written as one or two units. Towards UTF-8, one
 * shared loop joins surrogate pairs, and its flag decides whether an unpaired one is replaced or
 * fails the conversion.
 */
#include "platform/wide_text_win32.hpp"

#include "base/utf8.hpp"

namespace qbt::platform {
namespace {

static_assert(sizeof(wchar_t) == 2, "the Windows API counts text in UTF-16 code units");

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void append_wide(std::wstring& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<wchar_t>(cp);
    } else {
        // U+1F600 leaves 0xF600 here; its upper bits give 0xD83D and its low ten bits 0xDE00.
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes `wide` into UTF-8; an unpaired surrogate becomes U+FFFD, or ends
// the decoding with false when `lossy` is not set.
bool decode(std::wstring_view wide, bool lossy, std::string& out) {
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t u = static_cast<char16_t>(wide[i]);
        if (is_high_surrogate(u) && i + 1 < wide.size() && is_low_surrogate(static_cast<char16_t>(wide[i + 1]))) {
            // The increment inside the index consumes the low half, so the loop goes on after the
            // pair.
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            if (!lossy) return false;
            u = 0xFFFD;
        }
        utf8::append_code_point(out, u);
    }
    return true;
}

}  // namespace

std::wstring wide_from_utf8(std::string_view utf8) {
    // Declared outside the if because utf8 may view it until the function returns.
    std::string repaired;
    if (!utf8::is_valid(utf8)) {
        utf8::append_lossy(repaired, utf8);
        utf8 = repaired;
    }
    std::wstring out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) append_wide(out, utf8::decode_next(utf8, pos));
    return out;
}

std::optional<std::string> utf8_from_wide(std::wstring_view wide) {
    std::string out;
    if (!decode(wide, false, out)) return std::nullopt;
    return out;
}

std::string utf8_from_wide_lossy(std::wstring_view wide) {
    std::string out;
    decode(wide, true, out);
    return out;
}

}  // namespace qbt::platform
