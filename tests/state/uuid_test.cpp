/*
 * Checks random UUIDs and the UUID parser against each other. Random values are written with
 * text() and must survive parse_uuid unchanged. The parsing test first pins one reference value,
 * then holds other spellings of it to that value and expects near misses to yield nothing.
 */
#include "state/uuid.hpp"

#include <set>

#include <gtest/gtest.h>

namespace qbt::state {
namespace {

TEST(UuidTest, RandomUuidsAreVersion4InLowerCaseText) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto uuid = random_uuid();
        // Has to end the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(uuid.ok()) << uuid.error().one_line();
        std::string text = uuid->text();
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t k = 0; k < text.size(); ++k) {
            // Groups of 8, 4, 4, 4 and 12 digits put hyphens at 8, 13, 18 and 23; 32 digits and 4
            // hyphens make 36.
            bool hyphen = k == 8 || k == 13 || k == 18 || k == 23;
            if (hyphen)
                ASSERT_EQ(text[k], '-') << text;
            else
                ASSERT_NE(std::string_view("0123456789abcdef").find(text[k]), std::string_view::npos) << text;
        }
        EXPECT_EQ(text[14], '4') << text;                                  // version
        // The variant's top two bits are 10, so this digit runs from 1000 (8) to 1011 (b).
        EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;  // variant
        EXPECT_EQ(parse_uuid(text), *uuid);
        seen.insert(text);
    }
    // The set drops duplicates, so a repeated UUID would leave fewer than 200.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidTest, ParsesTheFourFormsInEitherCase) {
    const std::string hyphenated = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    const Uuid expected = *parse_uuid(hyphenated);
    EXPECT_EQ(expected.text(), hyphenated);
    // Bytes follow the text's order: the first pair, 67, is bytes[0] and the last, c8, is
    // bytes[15].
    EXPECT_EQ(expected.bytes[0], 0x67);
    EXPECT_EQ(expected.bytes[15], 0xc8);

    const std::string accepted[] = {
        "67e5504410b1426f9247bb680e5fe0c8",
        "67E5504410B1426F9247BB680E5FE0C8",
        "67E55044-10b1-426F-9247-bb680E5FE0C8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "{67E55044-10B1-426F-9247-BB680E5FE0C8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8",
    };
    // A refused spelling holds no value and so also compares unequal.
    for (const auto& text : accepted) EXPECT_EQ(parse_uuid(text), expected) << text;

    const std::string rejected[] = {
        "",
        "not a uuid",
        "67e55044-10b1-426f-9247-bb680e5fe0c",      // one digit short
        "67e55044-10b1-426f-9247-bb680e5fe0c8a",    // one digit too many
        "67e5504-410b1-426f-9247-bb680e5fe0c8",     // hyphen out of place
        "67e55044-10b1-426f-9247-bb680e5fe0g8",     // not hex
        "67e5504410b1426f9247bb680e5fe0cg",
        "{67e5504410b1426f9247bb680e5fe0c8}",       // braces only around the hyphenated form
        "{67e55044-10b1-426f-9247-bb680e5fe0c8",
        "urn:uuid:67e5504410b1426f9247bb680e5fe0c8",
        "urn:uuid:{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        " 67e55044-10b1-426f-9247-bb680e5fe0c8",    // no blanks around it
        "67e55044-10b1-426f-9247-bb680e5fe0c8\n",
        "+7e55044-10b1-426f-9247-bb680e5fe0c8",
    };
    for (const auto& text : rejected) EXPECT_FALSE(parse_uuid(text).has_value()) << text;
}

}  // namespace
}  // namespace qbt::state
