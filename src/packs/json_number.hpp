// The value of a JSON number's text, by the reader's rules: three sub-kinds,
// and rounding to the nearest double.
#pragma once

#include <cstdint>
#include <string_view>

#include "packs/pack_json.hpp"

namespace qbt::packs {

namespace detail {
// Decimal exponent of the largest finite double (1.79e308).
inline constexpr std::int64_t kMaxDoubleExponent = 308;

JsonKind classify_long_json_integer(std::string_view text);
bool decimal_overflows(std::string_view text);
}  // namespace detail

// The sub-kind of a well-formed JSON number `text`; `integer` tells that it
// has neither fraction nor exponent. Integers outside 0 to 2^64-1 and -2^63
// to -1, and "-0", are floating_point.
inline JsonKind classify_json_number(std::string_view text, bool integer) {
    if (!integer || text == "-0") return JsonKind::floating_point;
    // Up to 18 digits always fit either kind; only longer texts need a look.
    if (text.size() <= 19) return text[0] == '-' ? JsonKind::negative_integer : JsonKind::unsigned_integer;
    return detail::classify_long_json_integer(text);
}

// A well-formed JSON number taken apart: value = ±0.d1d2…dn × 10^(exponent+1).
struct DecimalNumber {
    static constexpr int kMaxDigits = 17;

    bool negative = false;
    bool zero = true;          // every digit is 0
    bool exact = true;         // all significant digits are in `digits`
    int count = 0;             // significant digits kept: no leading or trailing zeros
    char digits[kMaxDigits]{};
    std::int64_t exponent = 0; // decimal exponent of the first digit (d1.d2… × 10^exponent),
                               // saturated far beyond the range of doubles
};

DecimalNumber decompose_json_number(std::string_view text);

// The double nearest to a well-formed JSON number `text`: infinity (with the
// text's sign) when its magnitude is too large for a double, zero when it is
// too small.
double parse_json_double(std::string_view text);

// Whether the double nearest to a well-formed JSON number `text` is infinite;
// `has_exponent` tells whether the text has an exponent part.
inline bool json_number_overflows(std::string_view text, bool has_exponent) {
    // Cheap for the usual number: without an exponent part, a text shorter
    // than 308 characters has fewer than 308 integer digits.
    if (!has_exponent && text.size() < detail::kMaxDoubleExponent) return false;
    return detail::decimal_overflows(text);
}

}  // namespace qbt::packs
