// The two literals with a syntax of their own: quoted strings and numbers.
// Each has an inline fast path for the forms the game writes nearly always
// (a string without escapes, a short plain decimal) and an out-of-line
// general path for everything else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sv/cursor.hpp"
#include "sv/scan.hpp"

namespace qbt::sv {

// Marks the bytes of `w` that end the plain part of a string: `quote`, a
// backslash or a line feed. Only the lowest mark is certain.
inline scan::Word string_stops(scan::Word w, unsigned char quote) {
    return scan::first_equal(w, quote) | scan::first_equal(w, '\\') | scan::first_equal(w, '\n');
}

// The first byte from `p` on that is `quote`, a backslash or a line feed, or
// `end`. ORs every byte before it into `seen`, whose high bits then tell
// whether any byte was above ASCII.
inline const char* find_string_stop(const char* p, const char* end, char quote, scan::Word& seen) {
    using namespace scan;
    const auto q = static_cast<unsigned char>(quote);
    while (end - p >= static_cast<std::ptrdiff_t>(kWordBytes)) {
        const Word w = load(p);
        if (const Word marks = string_stops(w, q); marks != 0) {
            seen |= before_first(w, marks);
            return p + first_index(marks);
        }
        seen |= w;
        p += kWordBytes;
    }
    for (; p != end && *p != quote && *p != '\\' && *p != '\n'; ++p) seen |= static_cast<unsigned char>(*p);
    return p;
}

// The plain start of a string that ends within its first sixteen bytes,
// found with at most two word loads, which also give the text's head.
struct ShortString {
    const char* stop = nullptr;  // the first quote, backslash or line feed;
                                 // nullptr when not within sixteen bytes
    scan::TextHead head;         // of the bytes before `stop`
    bool ascii = false;          // whether all of them are ASCII

    // Whether the string is plain ASCII text closed by `quote` at `stop`.
    bool plain(char quote) const { return stop != nullptr && *stop == quote && ascii; }
};

// Scans the string whose content starts at `start`. Needs sixteen readable
// bytes; with fewer, or no stop among them, it decides nothing.
inline ShortString scan_short_string(const char* start, const char* end, char quote) {
    using namespace scan;
    const auto q = static_cast<unsigned char>(quote);
    if (end - start < static_cast<std::ptrdiff_t>(2 * kWordBytes)) return {};
    const Word first = load(start);
    if (const Word marks = string_stops(first, q); marks != 0) {
        const Word head = before_first(first, marks);
        return {start + first_index(marks), {head, 0}, (head & kHighBits) == 0};
    }
    const Word second = load(start + kWordBytes);
    if (const Word marks = string_stops(second, q); marks != 0) {
        const Word head = before_first(second, marks);
        return {start + kWordBytes + first_index(marks), {first, head}, ((first | head) & kHighBits) == 0};
    }
    return {};
}

// The general path of read_string() below, for strings that are long, near
// the end of the input, not ASCII or have escapes.
bool read_string_slow(Cursor& c, std::string& buffer, std::string_view& text, scan::TextHead& head);

// Reads a string whose opening quote is at the cursor and leaves the cursor
// past its closing quote. `text` receives the content after escapes as valid
// UTF-8 (each maximal ill-formed subpart replaced by U+FFFD), and `head` its
// head; `text` points into the input or into `buffer`. Fails with
// "unterminated string", "newline in string" or "bad escape".
inline bool read_string(Cursor& c, std::string& buffer, std::string_view& text, scan::TextHead& head) {
    const char quote = *c.p;
    const char* start = c.p + 1;
    const ShortString s = scan_short_string(start, c.end, quote);
    if (!s.plain(quote)) return read_string_slow(c, buffer, text, head);
    text = {start, static_cast<std::size_t>(s.stop - start)};
    head = s.head;
    c.p = s.stop + 1;
    return true;
}

// The general path of read_number() below: any number at the cursor.
bool read_number_slow(Cursor& c, double& value);

// Reads a decimal number of the plainest form, ["-"] digits ["." digits],
// with at most 19 digits (leading zeros included) and a value of at most
// 2^53, at `p`. Returns the end of the number, or nullptr for anything else
// (which read_number_slow() then reads).
const char* read_plain_number(const char* p, const char* end, double& value);

// Reads a number (a leading "-" included, no "+") at the cursor into `value`,
// always finite. Fails with "bad number" at the number's first byte.
inline bool read_number(Cursor& c, double& value) {
    if (const char* after = read_plain_number(c.p, c.end, value)) {
        c.p = after;
        return true;
    }
    return read_number_slow(c, value);
}

}  // namespace qbt::sv
