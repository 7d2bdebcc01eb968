// The shortest digits of a double against std::to_chars's, on values that
// take the fast path (decimals of up to 15 digits), on values that do not,
// and around the edges between them.
#include "base/shortest_decimal.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace qbt {
namespace {

// "-d.ddde+x" as std::to_chars writes the shortest form, rebuilt from ours.
std::string ours(double value) {
    ShortestDecimal d = shortest_decimal(value);
    std::string text = d.negative ? "-" : "";
    text += d.digits[0];
    if (d.count > 1) text += "." + std::string(d.digits + 1, d.digits + d.count);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
    return text + exponent;
}

std::string theirs(double value) {
    char text[40];
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    return std::string(text, end);
}

double parse(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TEST(ShortestDecimalTest, EdgeValues) {
    const double cases[] = {
        0.0, -0.0, 1.0, -1.0, 0.1, 0.3, 2.0 / 3.0, 1e-8, 9.999999999999999e-9, 1e37, 9.999999999999999e36,
        1e15, 1e15 + 1, 999999999999999.0, 999999999999999.9, 123456789012345.0, 1234567890123456.0,
        9007199254740993.0, 4112.6256307072, -4756.0538762468, 1699999452.2291, 0.76491780155381,
        5e-324, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(), 1e22, 1e23, 1e-22,
        std::nextafter(1.0, 2.0), std::nextafter(0.1, 1.0), std::nextafter(1e15, 0.0),
    };
    for (double value : cases) EXPECT_EQ(ours(value), theirs(value)) << theirs(value);
}

TEST(ShortestDecimalTest, ShortDecimalsOverTheFastRange) {
    // Decimals of 1 to 17 significant digits between 1e-9 and 1e38: the fast
    // path takes those of up to 15, std::to_chars's digits must come out.
    std::mt19937_64 rng(42);
    int checked = 0;
    for (int i = 0; i < 200'000; ++i) {
        int digits = 1 + static_cast<int>(rng() % 17);
        std::string text = std::to_string(1 + rng() % 9);
        for (int k = 1; k < digits; ++k) text += static_cast<char>('0' + rng() % 10);
        text += "e" + std::to_string(static_cast<int>(rng() % 48) - 9 - digits);
        double value = parse(text) * (rng() % 2 ? 1 : -1);
        ASSERT_EQ(ours(value), theirs(value)) << text;
        ++checked;
    }
    std::printf("[count] shortest decimals matched std::to_chars: %d short decimals\n", checked);
}

TEST(ShortestDecimalTest, AnyBitPattern) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200'000; ++i) {
        double value = std::bit_cast<double>(rng());
        if (!std::isfinite(value)) continue;
        ASSERT_EQ(ours(value), theirs(value));
    }
    // Neighbours of round values, where the fast path must give way.
    for (int e = -10; e <= 38; ++e) {
        double round = std::pow(10.0, e);
        for (double v : {round, std::nextafter(round, 0.0), std::nextafter(round, HUGE_VAL), 3 * round, round / 3})
            ASSERT_EQ(ours(v), theirs(v)) << theirs(v);
    }
}

}  // namespace
}  // namespace qbt
