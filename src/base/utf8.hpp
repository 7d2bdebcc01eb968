// UTF-8 validation and decoding by the Unicode Standard's well-formedness
// table, with its "maximal subpart" rule for ill-formed sequences.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qbt::utf8 {

// The first ill-formed sequence of a byte string.
struct Invalid {
    std::size_t index = 0;   // byte offset where the sequence starts
    std::size_t length = 0;  // its maximal ill-formed subpart (1 to 3 bytes);
                             // 0 when it is a valid prefix cut off by the end

    // "invalid utf-8 sequence of {n} bytes from index {i}", or
    // "incomplete utf-8 byte sequence from index {i}" for a cut-off sequence.
    std::string message() const;
};

// Nothing when `bytes` is well-formed UTF-8, else its first ill-formed sequence.
std::optional<Invalid> validate(std::string_view bytes);

inline bool is_valid(std::string_view bytes) { return !validate(bytes).has_value(); }

// The length (1 to 4) of the well-formed sequence that starts at bytes[i],
// or 0 when the sequence there is ill-formed or cut off by the end.
std::size_t sequence_length(std::string_view bytes, std::size_t i);

// Whether well-formed UTF-8 `text` holds a control character: a code point
// below U+0020, or from U+007F to U+009F (C1 controls, encoded C2 80..C2 9F).
bool has_control_character(std::string_view text);

// Appends `bytes` as UTF-8, each maximal ill-formed subpart replaced by one
// U+FFFD, as the Unicode Standard recommends.
void append_lossy(std::string& out, std::string_view bytes);

// Writes the UTF-8 form of a Unicode scalar value at `out`, which has room
// for four bytes; returns the end of what was written.
inline char* put_code_point(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Appends the UTF-8 form of a Unicode scalar value.
inline void append_code_point(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, put_code_point(bytes, cp));
}

// Reads the scalar value that starts at `pos` of well-formed UTF-8 and moves
// `pos` past it.
char32_t decode_next(std::string_view valid, std::size_t& pos);

}  // namespace qbt::utf8
