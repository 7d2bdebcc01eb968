/*
 * Compares the JSON text written for strings, integers and doubles with exact expected output. The
 * small wrappers turn the append functions into ones that return a fresh string, so that tables of
 * cases can be compared directly. Doubles are held to two rules: the text has the expected form,
 * and parsing it gives back the same bits. The last test applies the second rule alone to a wide
 * sweep of magnitudes in both signs.
 */
#include "base/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace qbt::json {
namespace {

std::string string_text(std::string_view text) {
    std::string out;
    append_string(out, text);
    return out;
}

// Used for the variant that escapes just the quote and the backslash. A tab comes out raw, so its
// output is valid JSON only for text without control characters.
std::string minimal_text(std::string_view text) {
    std::string out;
    append_string_minimal(out, text);
    return out;
}

std::string integer_text(std::int64_t value) {
    std::string out;
    append_integer(out, value);
    return out;
}

// Same double, bit for bit (so that 0.0 and -0.0 differ).
bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value starts as NaN because from_chars leaves it untouched on failure, and NaN can't match
// the finite number a caller compares with. Checking the end pointer catches text of which only a
// prefix is a number, such as "1.5x".
double read_back(const std::string& text) {
    double value = std::numeric_limits<double>::quiet_NaN();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(ec, std::errc()) << text;
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return value;
}

TEST(JsonTextTest, StringEscapes) {
    // The case with a NUL gives its length, 3, since a string built from a bare literal would stop
    // at the first zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b\x1b", R"("\u000b\u001b")"},  // lower-case hex digits
        {" \x7f", "\" \x7f\""},             // DEL is not a control below 0x20
        {"a/b</c>", R"("a/b</c>")"},        // the solidus stays as it is
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(string_text(text), expected);
}

TEST(JsonTextTest, MinimalStringEscapesOnlyQuoteAndBackslash) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\"\\\"", R"("\"\\\"")"},
        {"x/y \xC3\xA9", "\"x/y \xC3\xA9\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(minimal_text(text), expected);
}

TEST(JsonTextTest, Integers) {
    EXPECT_EQ(integer_text(0), "0");
    EXPECT_EQ(integer_text(1700000000), "1700000000");
    EXPECT_EQ(integer_text(-42), "-42");
    EXPECT_EQ(integer_text(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    // The minimum has no positive counterpart in 64 bits, so writing a sign and then the negated
    // value would overflow here.
    EXPECT_EQ(integer_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(JsonTextTest, DoubleForms) {
    // The table fixes where the form switches: 1e-5 and 1e15 are written plainly, 1e-6 and 1e16
    // with an exponent. Plain whole numbers keep ".0", and an exponent has its sign but no leading
    // zeros.
    const std::pair<double, std::string> cases[] = {
        {12.25, "12.25"},
        {12, "12.0"},
        {1700, "1700.0"},
        {0.5, "0.5"},
        {0.00125, "0.00125"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {2.5e20, "2.5e+20"},
        {1.5e-7, "1.5e-7"},
        {1.2345678901234568e17, "1.2345678901234568e+17"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {-1e-5, "-0.00001"},
        {1.25e-5, "0.0000125"},
        {123456789012345.6, "123456789012345.6"},
        {9007199254740993.0, "9007199254740992.0"},  // 2^53 + 1 is not a double
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
    };
    for (const auto& [value, expected] : cases) {
        std::string text = double_text(value);
        EXPECT_EQ(text, expected);
        EXPECT_TRUE(same_double(read_back(text), value)) << text;
    }
}

TEST(JsonTextTest, DoublesReadBackExactly) {
    // Doubles spread over the whole range, including subnormals and values
    // near the switch between plain and exponent form.
    int count = 0;
    for (double base : {1.0, 1.1, 3.0 / 7.0, 2.0 / 3.0, 9.999999999999999, 4.9406564584124654}) {
        for (int exp = -325; exp <= 308; ++exp) {
            for (double sign : {1.0, -1.0}) {
                double value = sign * base * std::pow(10.0, exp);
                // Large bases overflow at the top of the range: 9.999999999999999 times 1e308 is
                // infinity, which JSON can't express. At the bottom the product may become 0.0 or
                // -0.0, which stays in the test and must keep its sign.
                if (!std::isfinite(value)) continue;
                std::string text = double_text(value);
                ASSERT_TRUE(same_double(read_back(text), value)) << text;
                ++count;
            }
        }
    }
    std::printf("[count] json doubles read back exactly: %d values\n", count);
}

}  // namespace
}  // namespace qbt::json
