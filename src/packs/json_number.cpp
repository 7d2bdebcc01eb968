/*
 * Classifies the text of a JSON number, splits it into decimal digits and an exponent, and rounds
 * it to a double. The functions rely on well-formed text. The decomposition backs up the
 * conversion: its exponent tells underflow from overflow when from_chars fails, and settles
 * whether a number overflows unless it is exactly 308.
 */
#include "packs/json_number.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/ascii.hpp"

namespace qbt::packs {
namespace {


// Beyond this an exponent no longer matters: every double lies within 10^±400.
constexpr std::int64_t kExponentCap = 1'000'000'000;

}  // namespace

// Range alone decides: 18446744073709551615 is unsigned, while one more is out of range and
// becomes floating_point. The text must have no fraction or exponent, since from_chars would stop
// there and still succeed.
JsonKind detail::classify_long_json_integer(std::string_view text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text[0] == '-') {
        std::int64_t value;
        return std::from_chars(first, last, value).ec == std::errc{} ? JsonKind::negative_integer
                                                                     : JsonKind::floating_point;
    }
    std::uint64_t value;
    return std::from_chars(first, last, value).ec == std::errc{} ? JsonKind::unsigned_integer
                                                                 : JsonKind::floating_point;
}

DecimalNumber decompose_json_number(std::string_view text) {
    DecimalNumber number;
    std::size_t i = 0;
    number.negative = text[0] == '-';
    if (number.negative) ++i;
    std::size_t int_start = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    std::size_t int_end = i;
    std::size_t frac_start = i, frac_end = i;
    if (i < text.size() && text[i] == '.') {
        frac_start = ++i;
        while (i < text.size() && is_ascii_digit(text[i])) ++i;
        frac_end = i;
    }

    int kept = 0;  // digits stored, trailing zeros included
    // Leading zeros are dropped, so the first nonzero digit fixes the exponent: in 0.00123 the 1
    // has k - frac_start = 2, giving -3.
    auto take = [&](char c, std::int64_t exponent_if_first) {
        if (number.zero) {
            if (c == '0') return;
            number.zero = false;
            number.exponent = exponent_if_first;
        }
        if (kept < DecimalNumber::kMaxDigits) {
            number.digits[kept++] = c;
            // Moves only on a nonzero digit, so 1200 stores four digits but counts two.
            if (c != '0') number.count = kept;
        } else if (c != '0') {
            number.exact = false;
        }
    };
    for (std::size_t k = int_start; k < int_end; ++k) take(text[k], static_cast<std::int64_t>(int_end - k) - 1);
    for (std::size_t k = frac_start; k < frac_end; ++k) take(text[k], -static_cast<std::int64_t>(k - frac_start) - 1);

    if (i < text.size()) {  // 'e' or 'E'
        ++i;
        bool minus = text[i] == '-';
        if (text[i] == '+' || text[i] == '-') ++i;
        std::int64_t exponent = 0;
        // Digits past the cap are skipped, which keeps the exponent below 10^10 and clear of
        // overflow.
        for (; i < text.size(); ++i)
            if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
        number.exponent += minus ? -exponent : exponent;
    }
    if (number.zero) number.exponent = 0;
    return number;
}

double parse_json_double(std::string_view text) {
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone when it is out of range; tell
        // underflow (nearest is zero) from overflow.
        value = decompose_json_number(text).exponent < 0 ? 0.0 : std::numeric_limits<double>::infinity();
        // The exponent test ignores the sign, so it is restored here: -1e-400 gives -0.0.
        if (text[0] == '-') value = -value;
    }
    return value;
}

bool detail::decimal_overflows(std::string_view text) {
    DecimalNumber number = decompose_json_number(text);
    if (number.zero || number.exponent < detail::kMaxDoubleExponent) return false;
    if (number.exponent > detail::kMaxDoubleExponent) return true;
    // At exponent 308 the digits decide: 1.7e308 is finite, 1.8e308 is not.
    return std::isinf(parse_json_double(text));
}

}  // namespace qbt::packs
