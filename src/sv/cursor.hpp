// The reader's one piece of state, a position in the input, with the tiny
// primitives the parser is written in. The hot ones are inline: the reader
// spends most of its time in them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "sv/error.hpp"

namespace qbt::sv {

// Character classes of the file format: ASCII only, never the locale's.
enum CharClass : std::uint8_t {
    kBlank = 1,      // TAB, LF, FF, CR, SPACE; VT is not a blank
    kDigit = 2,      // 0-9
    kNameStart = 4,  // A-Z, a-z, _
    kNameChar = 8,   // a name's later bytes: a name start or a digit
};

inline constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) classes[c] = kBlank;
    for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit | kNameChar;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = classes[c - 'a' + 'A'] = kNameStart | kNameChar;
    classes['_'] = kNameStart | kNameChar;
    return classes;
}();

inline bool has_class(char c, CharClass k) { return (kCharClasses[static_cast<unsigned char>(c)] & k) != 0; }
inline bool is_blank(char c) { return has_class(c, kBlank); }
inline bool is_digit(char c) { return has_class(c, kDigit); }
inline bool is_name_start(char c) { return has_class(c, kNameStart); }
inline bool is_name_char(char c) { return has_class(c, kNameChar); }

// Names are cut after this many bytes.
inline constexpr std::size_t kMaxName = 256;

struct Cursor {
    explicit Cursor(std::string_view input)
        : begin(input.data()), p(input.data()), end(input.data() + input.size()) {}

    const char* begin;  // the input
    const char* p;      // the cursor, from begin to end
    const char* end;
    SvError error;      // set by the primitive that fails

    // Whether the bytes of strings and comments, the only places where a
    // file that parses can hold bytes above ASCII, are checked as they are
    // passed to be valid UTF-8 (see check_text()).
    bool checks_utf8 = false;
    std::optional<utf8::Invalid> bad_utf8;  // set by check_text() when it fails

    bool at_end() const { return p == end; }
    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin); }
    std::size_t left() const { return static_cast<std::size_t>(end - p); }
    // The byte at the cursor, or -1 at the end.
    int peek() const { return p != end ? static_cast<unsigned char>(*p) : -1; }
    // Whether the byte `ahead` places past the cursor exists and is `c`.
    bool next_is(char c, std::size_t ahead = 0) const { return left() > ahead && p[ahead] == c; }
    // Consumes `c` if it is the byte at the cursor.
    bool accept(char c) {
        if (!next_is(c)) return false;
        ++p;
        return true;
    }
    // Records a failure at `at`; always returns false so that callers can
    // return it.
    bool fail(const char* message, const char* at) {
        error = {message, offset(at)};
        return false;
    }
    bool fail(std::string message, const char* at) {
        error = {std::move(message), offset(at)};
        return false;
    }
    // Checks that the bytes from `from` to `to` are valid UTF-8, where `to`
    // is the end of the input or just past an ASCII byte (so that no
    // sequence runs on past it). When they are not, records the first bad
    // sequence, its index counted in the input, and returns false: the parse
    // stops there, the file's first bad sequence found, because everything
    // before `from` was checked or is ASCII.
    bool check_text(const char* from, const char* to);
};

// The first byte from `p` on that is not a blank, or `end`. While four
// bytes are left, they are tested without testing for the end each time:
// indentation runs are short and many, and the tests are most of their cost.
inline const char* skip_blank_bytes(const char* p, const char* end) {
    for (; end - p >= 4; p += 4) {
        if (!is_blank(p[0])) return p;
        if (!is_blank(p[1])) return p + 1;
        if (!is_blank(p[2])) return p + 2;
        if (!is_blank(p[3])) return p + 3;
    }
    while (p != end && is_blank(*p)) ++p;
    return p;
}

// Skips comments and the blanks between them, the cursor at the first "--"
// of a comment; fails with "unterminated comment".
bool skip_comments(Cursor& c);

// Skips blanks, line comments ("--" to the line's end) and block comments
// ("--[[" to the first "]]"); fails with "unterminated comment".
inline bool skip_blanks(Cursor& c) {
    c.p = skip_blank_bytes(c.p, c.end);
    if (c.p != c.end && *c.p == '-' && c.next_is('-', 1)) return skip_comments(c);
    return true;
}

// Reads a name of at most kMaxName bytes; empty when none starts at the cursor.
inline std::string_view read_name(Cursor& c) {
    if (c.at_end() || !is_name_start(*c.p)) return {};
    const char* start = c.p;
    const char* limit = c.left() > kMaxName ? start + kMaxName : c.end;
    ++c.p;
    while (c.p != limit && is_name_char(*c.p)) ++c.p;
    return {start, static_cast<std::size_t>(c.p - start)};
}

}  // namespace qbt::sv
