#include "sv/literals.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace qbt::sv {
namespace {

// Plain decimals, digits ["." digits], with at most 19 digits in all
// (leading zeros included) and a value of at most 2^53, are converted
// exactly: both the digits and the power of ten (at most 10^19) are exact
// doubles, so the one division rounds correctly.
constexpr std::size_t kMaxDigits = 19;
constexpr std::uint64_t kMaxExact = std::uint64_t{1} << 53;
constexpr std::uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Takes the run of digits at `p` into `d`; false when the digits would be
// more than kMaxDigits. Eight at a time while eight bytes are left, then
// one by one.
bool take_digits(const char* p, const char* end, Digits& d) {
    using namespace scan;
    for (; end - p >= static_cast<std::ptrdiff_t>(kWordBytes); p += kWordBytes) {
        const Word w = load(p);
        const Word marks = non_digit_lanes(w);
        const std::size_t n = marks == 0 ? kWordBytes : first_marked(marks);
        if (d.count + n > kMaxDigits) return false;
        if (n != 0) d.value = d.value * kTens[n] + digits_value(w, n);
        d.count += n;
        if (n < kWordBytes) {
            d.end = p + n;
            return true;
        }
    }
    for (; p != end && is_digit(*p); ++p) {
        if (++d.count > kMaxDigits) return false;
        d.value = d.value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    d.end = p;
    return true;
}

// The digits of a plain decimal, digits ["." digits], for any length and
// place in the input.
bool digits_by_steps(const char* p, const char* end, Digits& d) {
    if (!take_digits(p, end, d)) return false;
    if (d.end == end || *d.end != '.') return true;
    const std::size_t before = d.count;
    if (!take_digits(d.end + 1, end, d)) return false;
    d.fraction = d.count - before;
    return true;
}

// The longest decimal number token; later bytes are left as the next token.
constexpr std::size_t kMaxNumber = 64;

// An escape after its backslash: appends what it stands for.
bool read_escape(Cursor& c, std::string& buffer) {
    if (c.at_end()) return c.fail("unterminated string", c.end);
    const char e = *c.p++;
    switch (e) {
        case 'n': case '\n': buffer += '\n'; return true;
        case 'r': buffer += '\r'; return true;
        case 't': buffer += '\t'; return true;
        case '\\': case '"': case '\'': buffer += e; return true;
        default: break;
    }
    if (!is_digit(e)) return c.fail("bad escape", c.p);
    // Up to three decimal digits, taken modulo 256.
    unsigned code = static_cast<unsigned>(e - '0');
    for (int i = 0; i < 2 && !c.at_end() && is_digit(*c.p); ++i, ++c.p)
        code = code * 10 + static_cast<unsigned>(*c.p - '0');
    buffer += static_cast<char>(code & 0xFF);
    return true;
}

// hex: "0x" hexdigit+, at most 2^63 - 1; the cursor is past the "0x".
bool read_hex(Cursor& c, const char* start, bool negative, double& value) {
    std::uint64_t n = 0;
    std::size_t digits = 0;
    bool too_large = false;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (int d; !c.at_end() && (d = hex_value(*c.p)) >= 0; ++c.p, ++digits) {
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

// Replaces `text` by its valid UTF-8 form (through `buffer`) when it is not
// valid UTF-8 already. Only decimal escapes (or input that was never
// validated) can make it ill-formed.
void make_valid(std::string& buffer, std::string_view& text) {
    if (utf8::is_valid(text)) return;
    std::string lossy;
    utf8::append_lossy(lossy, text);
    buffer.swap(lossy);
    text = buffer;
}

// string: quote { byte | escape } quote, on one line; the part after the
// first escape, line feed or the end of the input
bool read_escaped_string(Cursor& c, const char* start, std::string& buffer, std::string_view& text) {
    const char quote = start[-1];
    buffer.assign(start, static_cast<std::size_t>(c.p - start));
    for (;;) {
        if (c.at_end()) return c.fail("unterminated string", c.end);
        char b = *c.p++;
        if (b == quote) break;
        if (b == '\n') return c.fail("newline in string", c.p);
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

}  // namespace

// string: quote { byte | escape } quote, on one line
bool read_string_slow(Cursor& c, std::string& buffer, std::string_view& text, scan::TextHead& head) {
    const char quote = *c.p;
    const char* start = c.p + 1;
    scan::Word seen = 0;
    c.p = find_string_stop(start, c.end, quote, seen);
    if (c.p != c.end && *c.p == quote) {
        // No escape: the text is the input's own bytes, which need a UTF-8
        // check only if one of them is above ASCII. When the input is being
        // checked, it is the same check, and the text then stays as it is.
        text = {start, static_cast<std::size_t>(c.p - start)};
        ++c.p;
        if (scan::high_byte_lanes(seen) != 0) {
            if (c.checks_utf8) {
                if (!c.check_text(start, c.p)) return false;
            } else {
                make_valid(buffer, text);
            }
        }
    } else if (!read_escaped_string(c, start, buffer, text)) {
        return false;
    } else if (c.checks_utf8 && !c.check_text(start, c.p)) {
        // The input's bytes, escapes as written, up to the closing quote.
        return false;
    }
    // Text taken from the input has the rest of the input after it.
    const bool in_input = text.data() != buffer.data();
    const std::size_t readable = in_input ? static_cast<std::size_t>(c.end - text.data()) : text.size();
    head = scan::text_head(text.data(), text.size(), readable);
    return true;
}

const char* read_plain_number_slow(const char* p, const char* end, double& value) {
    const bool negative = *p == '-';
    const char* const q = p + (negative ? 1 : 0);
    Digits d;
    if (!digits_by_steps(q, end, d)) return nullptr;
    if (d.count == 0 || d.value > kMaxExact) return nullptr;
    if (d.end != end && number_goes_on(*d.end)) return nullptr;
    const double v = static_cast<double>(d.value) / kExactPowersOfTen[d.fraction];
    value = negative ? -v : v;
    return d.end;
}

// number: ["-"] ("0x" hexdigits | decimal token of at most 64 bytes)
bool read_number_slow(Cursor& c, double& value) {
    const char* start = c.p;
    const bool negative = c.accept('-');
    if (c.next_is('0') && (c.next_is('x', 1) || c.next_is('X', 1))) {
        c.p += 2;
        return read_hex(c, start, negative, value);
    }
    while (!c.at_end() && c.p - start < static_cast<std::ptrdiff_t>(kMaxNumber)) {
        char b = *c.p;
        bool sign_of_exponent = (b == '+' || b == '-') && c.p > start && (c.p[-1] | 0x20) == 'e';
        if (!is_digit(b) && b != '.' && (b | 0x20) != 'e' && !sign_of_exponent) break;
        ++c.p;
    }
    std::string_view token(start, static_cast<std::size_t>(c.p - start));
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
