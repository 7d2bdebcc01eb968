#include "base/json_text.hpp"

#include <algorithm>
#include <charconv>

#include "base/shortest_decimal.hpp"

namespace qbt::json {
namespace {

// The text of a short escape for `c`, or nullptr when it has none.
const char* short_escape(unsigned char c) {
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return nullptr;
    }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Runs of bytes that need no escape are copied whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        if (const char* esc = short_escape(c)) {
            out += esc;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text, run);
    out += '"';
}

void append_string_minimal(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"' && text[i] != '\\') continue;
        out.append(text, run, i - run);
        out += '\\';
        run = i;  // the quotation mark or backslash itself starts the next run
    }
    out.append(text, run);
    out += '"';
}

void append_integer(std::string& out, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;  // 24 bytes hold every 64-bit integer
    out.append(buf, end);
}

void append_double(std::string& out, double value) {
    const ShortestDecimal d = shortest_decimal(value);
    const int n = d.count;
    const int e = d.exponent;
    // Room for the longest form: "-0." and four zeros and 17 digits, or
    // 16 digits with a zero, a point and a zero, or "d.ddde-324".
    char text[32];
    char* p = text;
    if (d.negative) *p++ = '-';
    if (e >= 0 && e <= 15) {
        if (n <= e + 1) {
            p = std::copy_n(d.digits, n, p);
            p = std::fill_n(p, e + 1 - n, '0');
            *p++ = '.';
            *p++ = '0';
        } else {
            p = std::copy_n(d.digits, e + 1, p);
            *p++ = '.';
            p = std::copy_n(d.digits + e + 1, n - e - 1, p);
        }
    } else if (e < 0 && e >= -5) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -e - 1, '0');
        p = std::copy_n(d.digits, n, p);
    } else {
        *p++ = d.digits[0];
        if (n > 1) {
            *p++ = '.';
            p = std::copy_n(d.digits + 1, n - 1, p);
        }
        *p++ = 'e';
        *p++ = e < 0 ? '-' : '+';
        p = std::to_chars(p, text + sizeof text, e < 0 ? -e : e).ptr;
    }
    out.append(text, p);
}

std::string double_text(double value) {
    std::string out;
    append_double(out, value);
    return out;
}

}  // namespace qbt::json
