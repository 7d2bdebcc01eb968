/*
 * Tests UTF-8 validation, lossy decoding and the coding of single code points on handwritten byte
 * sequences. Validation must name the position and kind of the first fault, while lossy decoding
 * goes on past faults and puts U+FFFD in their place. The round trip ties the encoder, the
 * validator and the decoder together.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace qbt::utf8 {
namespace {

struct ValidateCase {
    std::string input;
    std::string expected;  // empty: valid
};

TEST(Utf8Test, ValidateReportsTheFirstBadSequence) {
    // The byte count in a message covers the part that was still a correct start: E2 82 followed
    // by "x" gives 2. If the input ends while the sequence could still be completed, it is
    // "incomplete" instead.
    const ValidateCase cases[] = {
        {"", ""},
        {"plain ascii", ""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
        {"a\xFF", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},   // overlong lead
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // E0 needs A0..BF
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"ab\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 2"},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xF0", "incomplete utf-8 byte sequence from index 0"},
        {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // bad, not merely cut off
    };
    for (const auto& c : cases) {
        auto bad = validate(c.input);
        // The failure text gives the size, because the input itself may not be printable.
        EXPECT_EQ(bad ? bad->message() : "", c.expected) << "input of " << c.input.size() << " bytes";
    }
}

TEST(Utf8Test, LossyDecodingReplacesEachMaximalSubpart) {
    // The literals are split before b, c and d because these are hex digits and would otherwise be
    // read as part of the preceding \x escape.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc"},
        {"\xC8", "\xEF\xBF\xBD"},
        // The Unicode Standard's example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
        {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : cases) {
        std::string out;
        append_lossy(out, input);
        EXPECT_EQ(out, expected);
    }
}

TEST(Utf8Test, CodePointsRoundTrip) {
    for (char32_t cp : {U'\0', U'A', U'\u00E9', U'\u20AC', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
        std::string s;
        append_code_point(s, cp);
        ASSERT_TRUE(is_valid(s));
        // The decoder advances pos by the bytes it used, so it must end at the size of the
        // encoding, even for U+0000, which takes one byte.
        std::size_t pos = 0;
        EXPECT_EQ(decode_next(s, pos), cp);
        EXPECT_EQ(pos, s.size());
    }
}

}  // namespace
}  // namespace qbt::utf8
