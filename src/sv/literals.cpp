#include "sv/literals.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include "base/utf8.hpp"

namespace qbt::sv {
namespace {

// The longest decimal number token; later bytes are left as the next token.
constexpr std::size_t kMaxNumber = 64;

int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    unsigned char lower = c | 0x20;
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// Decodes the collected bytes of a string; only decimal escapes (or input
// that was never validated) can make them ill-formed.
void make_valid(std::string& buffer, std::string_view& text) {
    if (utf8::is_valid(text)) return;
    std::string lossy;
    utf8::append_lossy(lossy, text);
    buffer.swap(lossy);
    text = buffer;
}

// An escape after its backslash: appends what it stands for.
bool read_escape(Cursor& c, std::string& buffer) {
    if (c.at_end()) return c.fail("unterminated string", c.input.size());
    unsigned char e = c.current();
    ++c.pos;
    switch (e) {
        case 'n': case '\n': buffer += '\n'; return true;
        case 'r': buffer += '\r'; return true;
        case 't': buffer += '\t'; return true;
        case '\\': case '"': case '\'': buffer += static_cast<char>(e); return true;
        default: break;
    }
    if (!is_digit(e)) return c.fail("bad escape", c.pos);
    // Up to three decimal digits, taken modulo 256.
    unsigned code = e - '0';
    for (int i = 0; i < 2 && !c.at_end() && is_digit(c.current()); ++i, ++c.pos) code = code * 10 + (c.current() - '0');
    buffer += static_cast<char>(code & 0xFF);
    return true;
}

// hex: "0x" hexdigit+, at most 2^63 - 1; the cursor is past the "0x".
bool read_hex(Cursor& c, std::size_t start, bool negative, double& value) {
    std::uint64_t n = 0;
    std::size_t digits = 0;
    bool too_large = false;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (int d; !c.at_end() && (d = hex_value(c.current())) >= 0; ++c.pos, ++digits) {
        if (n > (kMax - static_cast<std::uint64_t>(d)) / 16) too_large = true;
        else n = n * 16 + static_cast<std::uint64_t>(d);
    }
    if (digits == 0 || too_large) return c.fail("bad number", start);
    value = static_cast<double>(static_cast<std::int64_t>(n));
    if (negative) value = -value;
    return true;
}

// Whether a decimal token (without its "-") has the form
//   digits ["." digits] | "." digits, then [("e"|"E") ["+"|"-"] digits]
// where the digits around the point may be empty but not both.
bool well_formed_decimal(std::string_view t) {
    std::size_t i = 0, mantissa_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++mantissa_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return false;
    if (i < t.size() && (t[i] | 0x20) == 'e') {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == t.size();
}

// Most numbers in the game's files are plain decimals with few digits,
// "123" or "4567.125". When the digits fit 2^53 and at most 22 follow the
// point, both the digits and the power of ten are exact doubles, so one
// division gives the correctly rounded value. Reads such a number after the
// sign, in one pass; leaves the cursor alone and returns false for anything
// else, which the general path then reads.
bool read_plain_decimal(Cursor& c, std::size_t start, double& value) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const std::string_view in = c.input;
    std::size_t i = c.pos;
    std::uint64_t mantissa = 0;
    while (i < in.size() && is_digit(in[i])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(in[i++] - '0');
    std::size_t digits = i - c.pos, fraction = 0;
    if (i < in.size() && in[i] == '.') {
        std::size_t point = ++i;
        while (i < in.size() && is_digit(in[i])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(in[i++] - '0');
        fraction = i - point;
        digits += fraction;
    }
    // The general path would take a following ".", "e" or "E" into the token.
    if (digits == 0 || digits > 15 || i - start > kMaxNumber || fraction > 22) return false;
    if (i < in.size() && (in[i] == '.' || (in[i] | 0x20) == 'e')) return false;
    value = static_cast<double>(mantissa) / kPowers[fraction];
    c.pos = i;
    return true;
}

// For a well-formed token whose value is out of the double range: whether
// it is too small (it then rounds to zero) rather than too large. Compares
// the decimal exponent of its first significant digit with zero.
bool underflows(std::string_view t) {
    std::int64_t exponent = 0;
    std::size_t i = 0;
    bool significant = false;
    for (; i < t.size() && is_digit(t[i]); ++i) {
        if (t[i] != '0') significant = true;
        if (significant) ++exponent;
    }
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && is_digit(t[i]); ++i) {
            if (significant) break;
            if (t[i] != '0') significant = true;
            --exponent;
        }
        while (i < t.size() && is_digit(t[i])) ++i;
    }
    if (i < t.size()) {  // the exponent, saturated far beyond any double
        bool minus = t[++i] == '-';
        if (t[i] == '+' || t[i] == '-') ++i;
        std::int64_t e = 0;
        for (; i < t.size(); ++i) e = std::min<std::int64_t>(e * 10 + (t[i] - '0'), 1'000'000'000);
        exponent += minus ? -e : e;
    }
    // With the first significant digit d at 10^k, exponent counts k + 1.
    return exponent <= 0;
}

}  // namespace

// string: quote { byte | escape } quote, on one line
bool read_string(Cursor& c, std::string& buffer, std::string_view& text) {
    const char quote = c.input[c.pos++];
    const std::size_t start = c.pos;
    // Most strings have no escape: they are taken from the input as they are,
    // and only those with bytes above ASCII need a UTF-8 check.
    unsigned char high = 0;
    for (;;) {
        if (c.at_end()) return c.fail("unterminated string", c.input.size());
        char b = c.input[c.pos++];
        high |= static_cast<unsigned char>(b);
        if (b == quote) {
            text = c.input.substr(start, c.pos - 1 - start);
            if ((high & 0x80) != 0 && !utf8::is_valid(text)) {
                buffer.assign(text);
                text = buffer;
                make_valid(buffer, text);
            }
            return true;
        }
        if (b == '\n') return c.fail("newline in string", c.pos);
        if (b == '\\') break;
    }
    buffer.assign(c.input.substr(start, c.pos - 1 - start));
    if (!read_escape(c, buffer)) return false;
    for (;;) {
        if (c.at_end()) return c.fail("unterminated string", c.input.size());
        char b = c.input[c.pos++];
        if (b == quote) break;
        if (b == '\n') return c.fail("newline in string", c.pos);
        if (b == '\\') {
            if (!read_escape(c, buffer)) return false;
        } else {
            buffer += b;
        }
    }
    text = buffer;
    make_valid(buffer, text);
    return true;
}

// number: ["-"] ("0x" hexdigits | decimal token of at most 64 bytes)
bool read_number(Cursor& c, double& value) {
    const std::size_t start = c.pos;
    const bool negative = c.accept('-');
    if (c.next_is('0') && (c.next_is('x', 1) || c.next_is('X', 1))) {
        c.pos += 2;
        return read_hex(c, start, negative, value);
    }
    const std::string_view in = c.input;
    if (read_plain_decimal(c, start, value)) {
        if (negative) value = -value;
        return true;
    }
    while (!c.at_end() && c.pos - start < kMaxNumber) {
        unsigned char b = c.current();
        bool sign_of_exponent = (b == '+' || b == '-') && c.pos > start && (in[c.pos - 1] | 0x20) == 'e';
        if (!is_digit(b) && b != '.' && (b | 0x20) != 'e' && !sign_of_exponent) break;
        ++c.pos;
    }
    std::string_view token = in.substr(start, c.pos - start);
    std::string_view digits = token.substr(negative ? 1 : 0);
    if (!well_formed_decimal(digits)) return c.fail("bad number", start);
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (end != token.data() + token.size()) return c.fail("bad number", start);
    if (ec == std::errc::result_out_of_range) {
        if (!underflows(digits)) return c.fail("bad number", start);
        value = negative ? -0.0 : 0.0;
    }
    return true;
}

}  // namespace qbt::sv
