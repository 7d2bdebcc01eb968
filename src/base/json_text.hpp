// Pieces of JSON text in the exact forms this program writes: strings,
// integers and floating-point numbers. Every JSON text the program produces
// is built from these, so that the same value always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qbt::json {

// Appends `text` as a JSON string: a quotation mark, the text, a quotation
// mark. Quotation mark and backslash get a backslash before them; backspace,
// tab, line feed, form feed and carriage return their short escapes (\b \t \n
// \f \r); every other byte below 0x20 the form \u00xx with lower-case hex
// digits; every other byte ("/" and the bytes of non-ASCII characters
// included) is copied. `text` is expected to be UTF-8; it is not checked.
void append_string(std::string& out, std::string_view text);

// Appends `text` as a JSON string in the reduced form the upload bodies use:
// only quotation mark and backslash get a backslash before them, every other
// byte is copied as it is. Meant for texts without control characters, which
// would otherwise end up raw inside the string.
void append_string_minimal(std::string& out, std::string_view text);

// Appends `value` in plain decimal, with a leading "-" when negative.
void append_integer(std::string& out, std::int64_t value);

// Appends a finite `value` in the shortest decimal form that reads back to
// the same double. With E the decimal exponent of the first significant
// digit: plain decimal for -5 <= E <= 15 (12.25, 12.0, 1700.0, 0.00125),
// otherwise exponent form (1e+16, 2.5e+20, 1.5e-7). Zero is 0.0 and negative
// zero -0.0. A non-finite value is a caller's mistake; it gives no valid JSON.
void append_double(std::string& out, double value);

// The text append_double() appends for `value`.
std::string double_text(double value);

}  // namespace qbt::json
