// The reader's one piece of state, a byte offset into the input, with the
// tiny primitives the parser is written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sv/error.hpp"

namespace qbt::sv {

// Character classes of the file format: ASCII only, never the locale's.
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
inline bool is_name_start(unsigned char c) { return is_alpha(c) || c == '_'; }
inline bool is_name_char(unsigned char c) { return is_name_start(c) || is_digit(c); }
// TAB, LF, FF, CR and SPACE; VT is not a blank. One shift and test: the
// reader spends much of its time in indentation.
inline bool is_blank(unsigned char c) {
    constexpr std::uint64_t kBlanks = (1ULL << ' ') | (1ULL << '\t') | (1ULL << '\n') | (1ULL << '\r') | (1ULL << '\f');
    return c <= ' ' && ((kBlanks >> c) & 1) != 0;
}

struct Cursor {
    std::string_view input;
    std::size_t pos = 0;
    SvError error;  // set by the primitive that fails

    bool at_end() const { return pos >= input.size(); }
    // The byte at the cursor; only when not at_end().
    unsigned char current() const { return static_cast<unsigned char>(input[pos]); }
    // Whether the byte `ahead` places past the cursor exists and is `c`.
    bool next_is(char c, std::size_t ahead = 0) const {
        return pos + ahead < input.size() && input[pos + ahead] == c;
    }
    // Consumes `c` if it is the byte at the cursor.
    bool accept(char c) {
        if (!next_is(c)) return false;
        ++pos;
        return true;
    }
    // Records a failure; always returns false so that callers can return it.
    bool fail(const char* message, std::size_t offset) {
        error = {message, offset};
        return false;
    }
    bool fail(std::string message, std::size_t offset) {
        error = {std::move(message), offset};
        return false;
    }
};

// Skips blanks, line comments ("--" to the line's end) and block comments
// ("--[[" to the first "]]"); fails with "unterminated comment".
bool skip_blanks_slow(Cursor& c);
inline bool skip_blanks(Cursor& c) {
    if (!c.at_end() && !is_blank(c.current()) && c.current() != '-') return true;
    return skip_blanks_slow(c);
}

// Reads a name of at most 256 bytes; empty when none starts at the cursor.
std::string_view read_name(Cursor& c);

}  // namespace qbt::sv
