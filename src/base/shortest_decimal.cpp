#include "base/shortest_decimal.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace qbt {
namespace {

// The powers of ten that are doubles exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;

// The 15 digits of `n` (10^14 <= n < 10^15) into `out`; returns how many
// remain without the trailing zeros.
int put_fifteen_digits(std::uint64_t n, char* out) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    for (int i = 13; i >= 1; i -= 2) {
        std::uint64_t pair = n % 100;
        n /= 100;
        out[i] = kPairs[2 * pair];
        out[i + 1] = kPairs[2 * pair + 1];
    }
    out[0] = static_cast<char>('0' + n);
    int count = 15;
    while (out[count - 1] == '0') --count;
    return count;
}

// The fast path, for values from 1e-8 to 1e36. If a decimal of at most 15
// significant digits reads back as `a`, it is the 15 digits of `a` itself,
// rounded: `a` lies within half a unit in the last place of that decimal,
// far closer than any rounding boundary at 15 digits, so the one rounding
// of the scaling below cannot move it. The candidate is kept only when it
// provably reads back: an integer below 2^53 divided or multiplied by an
// exact power of ten is rounded once, as reading the decimal would be.
bool short_decimal(double a, ShortestDecimal& out) {
    if (!(a >= 1e-8 && a < 1e37)) return false;
    // The decimal exponent from the binary one: floor(e2 x log10(2)) is the
    // exponent or one less (78913 / 2^18 is log10(2) to 6 digits).
    int binary_exponent = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7FF) - 1023;
    int exponent = (binary_exponent * 78913) >> 18;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int scale = 14 - exponent;  // a x 10^scale has 15 digits before the point
        if (scale < -kLargestExactPower || scale > kLargestExactPower) return false;
        double scaled = scale >= 0 ? a * kExactPowers[scale] : a / kExactPowers[-scale];
        // Below 2^50 adding one half is exact: this rounds to the nearest.
        double rounded = static_cast<double>(static_cast<std::uint64_t>(scaled + 0.5));
        if (rounded >= 1e15) {
            ++exponent;  // log10 was a little low
            continue;
        }
        if (rounded < 1e14) {
            --exponent;  // or a little high
            continue;
        }
        double back = scale >= 0 ? rounded / kExactPowers[scale] : rounded * kExactPowers[-scale];
        if (back != a) return false;
        out.count = put_fifteen_digits(static_cast<std::uint64_t>(rounded), out.digits);
        out.exponent = exponent;
        return true;
    }
    return false;
}

// Any finite value, from std::to_chars's shortest scientific text "d.ddde+xx".
void from_scientific_text(double a, ShortestDecimal& out) {
    char text[40];
    const char* end = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific).ptr;
    const char* p = text;
    out.count = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') out.digits[out.count++] = *p;
    while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
    ++p;  // past 'e'
    bool negative_exponent = *p == '-';
    int exponent = 0;
    std::from_chars(p + 1, end, exponent);
    out.exponent = negative_exponent ? -exponent : exponent;
}

}  // namespace

ShortestDecimal shortest_decimal(double value) {
    ShortestDecimal out;
    out.negative = std::signbit(value);
    double a = std::fabs(value);
    if (a == 0) {
        out.digits[0] = '0';
        out.count = 1;
        return out;
    }
    if (!short_decimal(a, out)) from_scientific_text(a, out);
    return out;
}

}  // namespace qbt
