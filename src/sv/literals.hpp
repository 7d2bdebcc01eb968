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
    return scan::equal_lanes(w, quote) | scan::equal_lanes(w, '\\') | scan::equal_lanes(w, '\n');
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
            return p + first_marked(marks);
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
        return {start + first_marked(marks), {head, 0}, high_byte_lanes(head) == 0};
    }
    const Word second = load(start + kWordBytes);
    if (const Word marks = string_stops(second, q); marks != 0) {
        const Word head = before_first(second, marks);
        return {start + kWordBytes + first_marked(marks), {first, head}, high_byte_lanes(first | head) == 0};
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

// The digits of a decimal number: `value` spelled by `count` digits, the
// last `fraction` of them after the point; `end` is just past the number.
struct Digits {
    std::uint64_t value = 0;
    std::size_t count = 0;
    std::size_t fraction = 0;
    const char* end = nullptr;
};

// The number of leading digits of `w`, 0 to 8.
inline std::size_t leading_digits(scan::Word w) {
    const scan::Word marks = scan::non_digit_lanes(w);
    return marks == 0 ? scan::kWordBytes : scan::first_marked(marks);
}

// The word `w` without its byte `k` (0 to 7): the bytes above it move down
// by one, and `next` becomes the top byte.
inline scan::Word without_byte(scan::Word w, std::size_t k, scan::Word next) {
    const scan::Word below = scan::keep_low_bytes(~scan::Word{0}, k);
    return (w & below) | ((w >> 8) & ~below) | (next << 56);
}

// How many bytes digits_in_words() reads.
inline constexpr std::ptrdiff_t kDigitWordsBytes = 3 * scan::kWordBytes;

// Reads the digits of a plain decimal, digits ["." digits], with at most
// fifteen digits in all, from the three words at `p`: the numbers the game
// writes ("1234", "1702215465", "-4606.9948320002", "1702215465.1234") all
// fit. The point, wherever it is, is taken out of the words, so that the
// digits on both sides of it form one run of which two words hold the
// first sixteen. False when the number may have more digits.
QBT_ALWAYS_INLINE bool digits_in_words(const char* p, Digits& d) {
    using scan::kWordBytes;
    const scan::Word w0 = scan::load(p), w1 = scan::load(p + kWordBytes);
    std::size_t point = leading_digits(w0);
    if (point == kWordBytes) {
        point += leading_digits(w1);
        if (point == 2 * kWordBytes) return false;
    }
    scan::Word a = w0, b = w1;  // the first sixteen digit places
    d.count = point;
    d.fraction = 0;
    d.end = p + point;
    if (*d.end == '.') {
        const scan::Word w2 = scan::load(p + 2 * kWordBytes);
        if (point < kWordBytes) {
            a = without_byte(w0, point, w1 & 0xFF);
            b = (w1 >> 8) | (w2 << 56);
        } else {
            b = without_byte(w1, point - kWordBytes, w2 & 0xFF);
        }
        const std::size_t in_a = leading_digits(a);
        d.count = in_a < kWordBytes ? in_a : kWordBytes + leading_digits(b);
        if (d.count == 2 * kWordBytes) return false;
        d.fraction = d.count - point;
        d.end = p + d.count + 1;
    }
    // At most fifteen digits: the first eight from `a`, the rest from `b`.
    static constexpr std::uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    if (d.count <= kWordBytes)
        d.value = d.count != 0 ? scan::digits_value(a, d.count) : 0;
    else
        d.value = scan::digits_value(a, kWordBytes) * kTens[d.count - kWordBytes] +
                  scan::digits_value(b, d.count - kWordBytes);
    return true;
}

// Powers of ten that doubles hold exactly.
inline constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                               1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// Whether a decimal token that has read digits up to `c` goes on through
// it: a second point, an exponent, or the "x" of "0x" (which is not a
// decimal at all).
inline bool number_goes_on(char c) { return c == '.' || (c | 0x20) == 'e' || (c | 0x20) == 'x'; }

// The general path of read_plain_number() below, for numbers near the end
// of the input or with more digits.
const char* read_plain_number_slow(const char* p, const char* end, double& value);

// Reads a decimal number of the plainest form, ["-"] digits ["." digits],
// with at most 19 digits (leading zeros included) and a value of at most
// 2^53, at `p`. Returns the end of the number, or nullptr for anything else
// (which read_number_slow() then reads).
//
// Fifteen digits make less than 10^15, so both the digits and the power of
// ten are exact doubles and the one division rounds correctly.
QBT_ALWAYS_INLINE const char* read_plain_number(const char* p, const char* end, double& value) {
    const bool negative = *p == '-';
    const char* const q = p + (negative ? 1 : 0);
    Digits d;
    if (end - q < kDigitWordsBytes || !digits_in_words(q, d)) return read_plain_number_slow(p, end, value);
    if (d.count == 0 || number_goes_on(*d.end)) return nullptr;
    const double v = static_cast<double>(d.value) / kExactPowersOfTen[d.fraction];
    value = negative ? -v : v;
    return d.end;
}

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
