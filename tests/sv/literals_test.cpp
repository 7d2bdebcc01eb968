// Numbers, strings and blanks where the reader's word-at-a-time paths meet
// their edges: every length and position around a word, the exactness
// limits of the number conversion, and the same text at the end of the
// input (fewer than a word of bytes left) and in the middle of a file.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>

#include "sv/dump.hpp"
#include "sv/parser.hpp"

namespace qbt::sv {
namespace {

// The dump of a successful parse, or "error: {display}".
std::string parse_text(std::string_view input) {
    SvParseResult r = parse_saved_variables(input);
    if (!r.ok()) return "error: " + r.error().display();
    return dump_globals(r.globals());
}

// What follows a token: nothing (it ends the input), or more lines, so that
// a word or more of bytes follow it.
constexpr std::string_view kTails[] = {"", "\n", " -- [1]\nY = 2\n\t\t\t\t\t\t\t\t\t\t"};

std::string dump_tail(std::string_view tail) { return tail.size() > 2 ? "Y=2\n" : ""; }

// The correctly rounded value of a well-formed decimal token, as dumped.
std::string rounded(const std::string& token) {
    double value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    EXPECT_TRUE(ec == std::errc() && end == token.data() + token.size()) << token;
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

struct Case {
    std::string input;
    std::string expected;
};

TEST(SvLiteralsTest, PlainDecimalsOfEveryShapeRoundCorrectly) {
    // Up to 21 digits, the point anywhere or nowhere, random digits, nines
    // and leading zeros: read exactly, or by the general conversion, never
    // rounded twice.
    std::mt19937_64 rng(5);
    for (std::size_t n = 1; n <= 21; ++n) {
        for (std::size_t point = 0; point <= n + 1; ++point) {  // n + 1: no point
            for (int style = 0; style < 3; ++style) {
                std::string d;
                for (std::size_t i = 0; i < n; ++i)
                    d += style == 1 ? '9' : style == 2 && i + 2 < n ? '0' : static_cast<char>('0' + rng() % 10);
                const std::string token = point <= n ? d.substr(0, point) + "." + d.substr(point) : d;
                for (const char* sign : {"", "-"}) {
                    for (std::string_view tail : kTails) {
                        const std::string t = std::string(sign) + token;
                        EXPECT_EQ(parse_text("X = " + t + std::string(tail)),
                                  "X=" + rounded(t) + "\n" + dump_tail(tail))
                            << t << " before \"" << tail << "\"";
                    }
                }
            }
        }
    }
}

TEST(SvLiteralsTest, PlainDecimalsWithEveryNumberOfBytesAfterThem) {
    // Whole words are read from a number's first digit when 24 bytes are
    // left there, with up to fifteen digits: every count of bytes left
    // after numbers around those limits, as a value and as a record field.
    std::mt19937_64 rng(8);
    for (std::size_t n : {1, 2, 7, 8, 9, 14, 15, 16, 17}) {
        std::string digits;
        for (std::size_t i = 0; i < n; ++i) digits += static_cast<char>('0' + rng() % 10);
        for (std::size_t point : {std::size_t{0}, std::size_t{1}, n / 2, n - 1, n, n + 1}) {
            const std::string token =
                point <= n ? digits.substr(0, point) + "." + digits.substr(point) : digits;  // n + 1: no point
            if (token == ".") continue;
            for (const std::string& t : {token, "-" + token}) {
                for (std::size_t left = 0; left <= 26; ++left) {
                    const std::string after(left, ' ');
                    EXPECT_EQ(parse_text("X = " + t + after), "X=" + rounded(t) + "\n") << t << " " << left;
                    EXPECT_EQ(parse_text("X = {[\"a\"] = " + t + "}" + after), "X={[\"a\"]=" + rounded(t) + "}\n")
                        << t << " " << left;
                }
            }
        }
    }
}

TEST(SvLiteralsTest, NumbersAtTheLimitsOfExactConversion) {
    // 2^53 and its neighbours, the longest digit runs, long integer parts
    // with fractions, and values near the ends of the double range.
    const char* tokens[] = {
        "9007199254740991", "9007199254740992", "9007199254740993", "9007199254740995", "900719925474099.3",
        "900719925474099.5", "0.9007199254740993", "9.007199254740993", "9999999999999999999", "1234567890123456789",
        "12345678901234567890", "0000000000000000001", "00000000000000000001", "0.0000000000000000001",
        "1.0000000000000000000", "0.1", "0.3", "123456789012345.6", "12345678.1234567", "1234567.12345678",
        "12345678.12345678", "1702215465.1234", "1702215465.123456789", "0", "00", "5.", ".5", "0.", "1e0", "1E+2",
        "2.5e-3", "1.e5", "1.7976931348623157e308", "4.9e-324", "123e-2",
    };
    for (const std::string token : tokens) {
        for (const std::string& t : {token, "-" + token}) {
            for (std::string_view tail : kTails)
                EXPECT_EQ(parse_text("X = " + t + std::string(tail)), "X=" + rounded(t) + "\n" + dump_tail(tail)) << t;
            // As a record field, where the game writes most numbers.
            EXPECT_EQ(parse_text("X = { [\"at\"] = " + t + ",\n}"), "X={[\"at\"]=" + rounded(t) + "}\n") << t;
        }
    }
}

TEST(SvLiteralsTest, TokensThatStartLikePlainNumbers) {
    // What follows the digits decides where the token ends. Every input is
    // also read with a word of blanks after it, which changes only errors
    // at the end of the input.
    const Case cases[] = {
        {"X = 0x10", "X=16\n"},
        {"X = -0X1f", "X=-31\n"}, {"X = 00x1", "error: expected = (at byte 8)"},
        {"X = 0x", "error: bad number (at byte 4)"}, {"X = 1.5.3", "error: bad number (at byte 4)"},
        {"X = 1..2", "error: bad number (at byte 4)"}, {"X = 12e", "error: bad number (at byte 4)"},
        {"X = 12e+", "error: bad number (at byte 4)"}, {"X = 12e3", "X=12000\n"}, {"X = 12E-1", "X=1.2\n"},
        {"X = 5.-3", "error: expected a variable name (at byte 6)"},
        {"X = 1-2", "error: expected a variable name (at byte 5)"}, {"X = 12x", "error: expected = (at byte 7)"},
        {"X = -", "error: bad number (at byte 4)"}, {"X = -.", "error: bad number (at byte 4)"},
        {"X = .", "error: bad number (at byte 4)"}, {"X = .e1", "error: bad number (at byte 4)"},
        {"X = -x", "error: bad number (at byte 4)"}, {"X = --1\n2", "X=2\n"},
        {"X = { [\"a\"] = --1\n2 }", "X={[\"a\"]=2}\n"}, {"X = { [\"a\"] = -0 }", "X={[\"a\"]=-0}\n"},
        {"X = { [\"a\"] = 1.5.3 }", "error: bad number (at byte 14)"}, {"X = { [\"a\"] = 0x1F }", "X={[\"a\"]=31}\n"},
        {"X = { [\"a\"] = 12ab }", "error: expected , or } (at byte 16)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_text(c.input), c.expected) << c.input;
        if (c.expected.ends_with("(at byte " + std::to_string(c.input.size()) + ")")) continue;
        EXPECT_EQ(parse_text(c.input + std::string(20, ' ')), c.expected) << c.input;
    }
}

// `text` as sv-dump prints a string.
std::string dumped(std::string_view text) {
    std::string out = "\"";
    for (unsigned char b : text) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%03u", b);
        if (b == '\\' || b == '"')
            out += {'\\', static_cast<char>(b)};
        else if (b >= 0x20 && b <= 0x7E)
            out += static_cast<char>(b);
        else
            out += code;
    }
    return out + "\"";
}

TEST(SvLiteralsTest, StringsWithSpecialBytesAtEveryPosition) {
    // A special byte sequence after k plain bytes and before m more, for every
    // k across two words: the string as a value and as a record field's key
    // and value, at the end of the input and before more lines.
    struct Special {
        std::string written;  // inside double quotes
        std::string text;     // what the string holds
    };
    const Special specials[] = {
        {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\\65", "A"}, {"\\0", std::string(1, '\0')}, {"'", "'"},
        {"\r", "\r"}, {"\xC3\xA9", "\xC3\xA9"}, {"\x80", "\xEF\xBF\xBD"}, {"\\\n", "\n"}, {"", ""},
    };
    for (const Special& s : specials) {
        for (std::size_t k = 0; k <= 20; ++k) {
            for (std::size_t m : {0, 1, 7, 8, 20}) {
                const std::string before(k, 'a'), after(m, 'z');
                const std::string written = before + s.written + after;
                const std::string text = before + s.text + after;
                for (std::string_view tail : kTails) {
                    EXPECT_EQ(parse_text("X = \"" + written + "\"" + std::string(tail)),
                              "X=" + dumped(text) + "\n" + dump_tail(tail))
                        << written;
                    EXPECT_EQ(parse_text("X = { [\"" + written + "\"] = \"" + written + "\" }" + std::string(tail)),
                              "X={[" + dumped(text) + "]=" + dumped(text) + "}\n" + dump_tail(tail))
                        << written;
                }
            }
        }
    }
}

TEST(SvLiteralsTest, StringFailuresAtEveryPosition) {
    for (std::size_t k = 0; k <= 20; ++k) {
        const std::string before(k, 'a');
        const std::size_t open = 4;  // offset of the opening quote
        for (std::string_view tail : kTails) {
            const std::string t(tail);
            EXPECT_EQ(parse_text("X = \"" + before + "\nb\"" + t),
                      "error: newline in string (at byte " + std::to_string(open + k + 2) + ")");
            EXPECT_EQ(parse_text("X = \"" + before + "\\q\"" + t),
                      "error: bad escape (at byte " + std::to_string(open + k + 3) + ")");
            EXPECT_EQ(parse_text("X = { [\"" + before + "\nb\"] = 1 }" + t),
                      "error: newline in string (at byte " + std::to_string(open + k + 5) + ")");
            EXPECT_EQ(parse_text("X = { [\"k\"] = '" + before + "\\x' }" + t),
                      "error: bad escape (at byte " + std::to_string(open + k + 13) + ")");
        }
        const std::string unterminated = "X = '" + before;
        EXPECT_EQ(parse_text(unterminated),
                  "error: unterminated string (at byte " + std::to_string(unterminated.size()) + ")");
        EXPECT_EQ(parse_text(unterminated + "\\"),
                  "error: unterminated string (at byte " + std::to_string(unterminated.size() + 1) + ")");
    }
}

TEST(SvLiteralsTest, BlanksAndCommentsOfEveryLength) {
    // Runs of blanks of every length before and after a value, a vertical
    // tab (not a blank) after each of them, and comments that end where the
    // input ends.
    const std::string blanks = "\t\n \r\f\t\t\t\n          ";
    for (std::size_t n = 0; n <= blanks.size(); ++n) {
        const std::string run = blanks.substr(0, n);
        EXPECT_EQ(parse_text("X =" + run + "1" + run), "X=1\n") << n;
        EXPECT_EQ(parse_text("X = {" + run + "1" + run + "," + run + "[\"a\"] = 2" + run + "}"),
                  "X={[1]=1,[\"a\"]=2}\n")
            << n;
        EXPECT_EQ(parse_text("X =" + run + "\v1"),
                  "error: unexpected character (at byte " + std::to_string(3 + n) + ")")
            << n;
    }
    const Case comments[] = {
        {"X = 1 --", "X=1\n"},
        {"X = 1 --\n", "X=1\n"},
        {"X = 1 --[", "X=1\n"},
        {"X = 1 --[[", "error: unterminated comment (at byte 6)"},
        {"X = 1 --[[]", "error: unterminated comment (at byte 6)"},
        {"X = 1 --[[]]", "X=1\n"},
        {"X = 1 --[[ ]] --[[ ]]--", "X=1\n"},
        {"X = 1 --[[]]]", "error: expected a variable name (at byte 12)"},
        {"X = 1 -", "error: expected a variable name (at byte 6)"},
        {"X = { 1, --[[x]]}", "X={[1]=1}\n"},
        {"X = { 1 --[[\n]], 2 -- [2]\n}", "X={[1]=1,[2]=2}\n"},
    };
    for (const Case& c : comments) EXPECT_EQ(parse_text(c.input), c.expected) << c.input;
    // Line comments of every length around a word, ended by a line feed or
    // by the end of the input.
    for (std::size_t n = 0; n <= 20; ++n) {
        const std::string comment = "--" + std::string(n, '=');
        EXPECT_EQ(parse_text("X = 1 " + comment), "X=1\n") << n;
        EXPECT_EQ(parse_text("X = 1 " + comment + "\nY = 2"), "X=1\nY=2\n") << n;
        EXPECT_EQ(parse_text("X = { 1, " + comment + "\n 2 " + comment + "\n}"), "X={[1]=1,[2]=2}\n") << n;
    }
}

}  // namespace
}  // namespace qbt::sv
