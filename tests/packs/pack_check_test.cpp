/*
 * Checks how the text of a pack is read, identified, versioned and converted to Lua, by comparing
 * one-line errors and the fields that reading yields. The error cases run a body through reading
 * and then conversion; the version and source cases stop after reading. Bodies that break several
 * rules at once pin down which error wins.
 */
#include "packs/pack_check.hpp"

#include <gtest/gtest.h>

#include "packs/shared_files.hpp"

namespace qbt::packs {
namespace {

// What the local part of the pack step makes of `body`: "ok" or the first
// error, in its one-line form.
std::string outcome(const std::string& body) {
    auto pack = read_pack(body, kSharedPackName);
    if (!pack.ok()) return pack.error().one_line();
    // Reached only when read_pack accepted the body, so a conversion error shows that syntax,
    // identity and version had passed.
    auto lua = build_shared_lua(kSharedPackName, pack->version, pack->source, pack->value());
    return lua.ok() ? "ok" : lua.error().one_line();
}

// Left without its closing brace so that a case can append members. It is 36 bytes long, so a
// number that follows ,"x": after it starts at offset 41.
const std::string kHead = R"({"pack":"Quorbit_Shared","version":1)";

TEST(PackCheckTest, ErrorsComeInTheirOrder) {
    // Nine arrays. As the value of a root member, the outermost is at depth 1 and the innermost at
    // depth 9, too deep for the conversion. A later "a":0 replaces the value, and the pack
    // converts.
    const std::string deep = "[[[[[[[[[1]]]]]]]]]";
    const std::pair<std::string, std::string> cases[] = {
        {kHead + "}", "ok"},
        // Not JSON comes first, whatever else is wrong.
        {"", "pack is not JSON: The document is empty. at offset 0"},
        {"[1,2", "pack is not JSON: Missing a comma or ']' after an array element. at offset 4"},
        {R"({"version":0,"a":)" + deep + ",}", "pack is not JSON: Missing a name for object member. at offset 37"},
        {kHead + R"(,"x":1e400})", "pack is not JSON: Number too big to be stored in double. at offset 41"},
        // Then the identity.
        {"[1,2]", "not the Quorbit_Shared pack"},
        {"\"Quorbit_Shared\"", "not the Quorbit_Shared pack"},
        {R"({"version":0,"a":)" + deep + "}", "not the Quorbit_Shared pack"},
        {R"({"pack":"quorbit_shared","version":1})", "not the Quorbit_Shared pack"},
        {R"({"pack":"Quorbit_Shared ","version":1})", "not the Quorbit_Shared pack"},
        {R"({"pack":["Quorbit_Shared"],"version":1})", "not the Quorbit_Shared pack"},
        {R"({"Pack":"Quorbit_Shared","version":1})", "not the Quorbit_Shared pack"},
        {R"({"pack":"Quorbit_Shared","version":1,"pack":"Other"})", "not the Quorbit_Shared pack"},
        {R"({"pack":"Other","version":1,"pack":"Quorbit_\u0053hared"})", "ok"},
        // Then the version.
        {R"({"pack":"Quorbit_Shared","a":)" + deep + "}", "pack has no version"},
        // Then the conversion.
        {kHead + R"(,"a":)" + deep + "}", "pack is nested too deeply"},
        {kHead + R"(,"a":)" + deep + R"(,"a":0})", "ok"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(outcome(body), expected) << body;
}

TEST(PackCheckTest, VersionIsAnIntegerOfAtLeastOne) {
    // The spelling counts, not just the value: 3.0 and 3e0 are refused although they equal 3.
    // 9223372036854775808 is one more than an int64_t holds.
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"1", 1},
        {"3", 3},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"0", std::nullopt},
        {"-4", std::nullopt},
        {"2.5", std::nullopt},
        {"3.0", std::nullopt},
        {"3e0", std::nullopt},
        {"-0", std::nullopt},
        {"\"3\"", std::nullopt},
        {"[3]", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto pack = read_pack(R"({"pack":"Quorbit_Shared","version":)" + text + "}", kSharedPackName);
        EXPECT_EQ(pack.ok() ? std::optional(pack->version) : std::nullopt, expected) << text;
        if (!pack.ok()) {
            EXPECT_EQ(pack.error().one_line(), "pack has no version");
        }
    }
    auto missing = read_pack(R"({"pack":"Quorbit_Shared"})", kSharedPackName);
    EXPECT_EQ(missing.error().one_line(), "pack has no version");
}

TEST(PackCheckTest, SourceLosesControlCharactersAndIsCutToEightyCharacters) {
    const std::string x79(79, 'x');
    // Eighty characters of four bytes each, 320 bytes in all: the limit counts characters, not
    // bytes.
    std::string emoji80;
    for (int i = 0; i < 80; ++i) emoji80 += "\xF0\x9F\x98\x80";
    const std::pair<std::string, std::string> cases[] = {
        {"", "?"},  // no member
        {R"(,"source":7)", "?"},
        {R"(,"source":null)", "?"},
        {R"(,"source":"")", ""},
        {R"(,"source":"Sample")", "Sample"},
        {R"(,"source":"a\nb\r\u0000c\u001fd\u007fe\u0080f\u009fg")", "abcdefg"},
        {R"(,"source":"\u00a0\u00e9 \u2028")", "\xC2\xA0\xC3\xA9 \xE2\x80\xA8"},  // not control characters
        {R"(,"source":")" + x79 + "\\n\\u00e9yyy\"", x79 + "\xC3\xA9"},
        {R"(,"source":")" + emoji80 + "\xF0\x9F\x98\x80\"", emoji80},
    };
    for (const auto& [member, expected] : cases) {
        auto pack = read_pack(kHead + member + "}", kSharedPackName);
        // A missing source or one of the wrong type does not make the pack fail.
        ASSERT_TRUE(pack.ok()) << member;
        EXPECT_EQ(pack->source, expected) << member;
    }
}

}  // namespace
}  // namespace qbt::packs
