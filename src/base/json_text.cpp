#include "base/json_text.hpp"

#include <charconv>
#include <cstdlib>
#include <system_error>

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

// The significant digits (no trailing zeros) and the decimal exponent of the
// first of them, taken from the shortest round-trip scientific text.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Decimal shortest_decimal(double value) {
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back
    // to the same value, here as "-d.ddde+NN".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    if (e != std::string_view::npos) {
        std::string_view exp = text.substr(e + 1);
        if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
        std::from_chars(exp.data(), exp.data() + exp.size(), d.exponent);
    }
    return d;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (const char* esc = short_escape(c)) {
            out += esc;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    out += '"';
}

void append_string_minimal(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '"';
}

void append_integer(std::string& out, std::int64_t value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;  // 24 bytes hold every 64-bit integer
    out.append(buf, end);
}

void append_double(std::string& out, double value) {
    Decimal d = shortest_decimal(value);
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    if (d.negative) out += '-';
    if (e >= 0 && e <= 15) {
        if (n <= e + 1) {
            out += d.digits;
            out.append(static_cast<std::size_t>(e + 1 - n), '0');
            out += ".0";
        } else {
            out.append(d.digits, 0, static_cast<std::size_t>(e + 1));
            out += '.';
            out.append(d.digits, static_cast<std::size_t>(e + 1));
        }
    } else if (e < 0 && e >= -5) {
        out += "0.";
        out.append(static_cast<std::size_t>(-e - 1), '0');
        out += d.digits;
    } else {
        out += d.digits.front();
        if (n > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += e < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(e));
    }
}

std::string double_text(double value) {
    std::string out;
    append_double(out, value);
    return out;
}

}  // namespace qbt::json
