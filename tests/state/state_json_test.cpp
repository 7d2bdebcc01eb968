/*
 * Pins down the JSON form of a state: byte for byte when written, rule by rule when read. Writing
 * is checked against literal strings, reading against a table that pairs each text with the state
 * it must give, or with nothing. Reading is all or nothing, so one value of the wrong type makes
 * the whole text unreadable, while unknown members are skipped if they are valid JSON. The client
 * may be any string here; whether it is a UUID is not judged at this level.
 */
#include "state/state_json.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "test_states.hpp"

namespace qbt::state {
namespace {

using namespace std::string_literals;

const std::string kClient = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// A state with something in every member.
CompanionState full_state() {
    CompanionState s;
    s.client = kClient;
    s.packs["Quorbit_Shared"] = {"W/\"v7\"", 7};
    s.walks["w1"] = 1700000000;
    s.timings["t1"] = -5;
    s.notes["n1"] = 0;
    return s;
}

// The same state as full_state() in written form, so a change to one needs the matching change in
// the other. In a raw literal the backslashes are part of the text.
const std::string kFullText =
    R"({"client":"67e55044-10b1-426f-9247-bb680e5fe0c8","packs":{"Quorbit_Shared":["W/\"v7\"",7]},)"
    R"("walks":{"w1":1700000000},"timings":{"t1":-5},"notes":{"n1":0}})";

TEST(StateJsonTest, WritesTheExactCompactForm) {
    EXPECT_EQ(state_to_json(full_state()), kFullText);

    CompanionState empty;
    empty.client = kClient;
    EXPECT_EQ(state_to_json(empty),
              R"({"client":"67e55044-10b1-426f-9247-bb680e5fe0c8","packs":{},"walks":{},"timings":{},"notes":{}})");

    CompanionState escaped;
    // The space after \x1f ends the hex escape, which would otherwise take in the e. The lowest
    // value is spelled as a subtraction because 9223372036854775808 alone does not fit a signed
    // 64-bit integer.
    escaped.walks["q\"b\\s/t\tn\nc\x01\x1f e\xC3\xA9"] = -9223372036854775807 - 1;
    escaped.packs["p"] = {"", 0};
    EXPECT_EQ(state_to_json(escaped),
              "{\"client\":\"\",\"packs\":{\"p\":[\"\",0]},"
              "\"walks\":{\"q\\\"b\\\\s/t\\tn\\nc\\u0001\\u001f e\xC3\xA9\":-9223372036854775808},"
              "\"timings\":{},\"notes\":{}}");
}

TEST(StateJsonTest, MapKeysAreWrittenInByteOrder) {
    CompanionState s;
    // The expected order compares bytes as unsigned: B (0x42) before _ (0x5F) before a (0x61), "a
    // b" before "ab" because a space is 0x20, and the key starting with 0xC3 last.
    for (const char* key : {"b", "a", "B", "A", "_", "\xC3\xA9", "Z", "ab", "a b"}) s.notes[key] = 1;
    EXPECT_EQ(state_to_json(s),
              "{\"client\":\"\",\"packs\":{},\"walks\":{},\"timings\":{},"
              "\"notes\":{\"A\":1,\"B\":1,\"Z\":1,\"_\":1,\"a\":1,\"a b\":1,\"ab\":1,\"b\":1,\"\xC3\xA9\":1}}");
}

TEST(StateJsonTest, ReadsWhatItWritesAndWritesItBackUnchanged) {
    CompanionState s = full_state();
    std::string every_control;
    // Built character by character because the first one is NUL, where a plain literal would be
    // cut off.
    for (char c = 0; c < 0x20; ++c) every_control += c;
    s.client = "{67E55044-10B1-426F-9247-BB680E5FE0C8}";
    s.packs["A\"pack\\"] = {every_control, std::numeric_limits<std::int64_t>::min()};
    s.walks[every_control + "/\x7F"] = std::numeric_limits<std::int64_t>::max();
    s.timings["caf\xC3\xA9 \xF0\x9F\x98\x80"] = -1;
    s.notes[""] = 42;

    std::string text = state_to_json(s);
    auto loaded = state_from_json(text);
    ASSERT_TRUE(loaded.has_value()) << text;
    EXPECT_EQ(*loaded, s);
    EXPECT_EQ(state_to_json(*loaded), text);
}

struct LoadCase {
    const char* what;
    std::string text;
    std::optional<CompanionState> expected;  // nothing: the file is unreadable
};

// Leaves the client and the other maps at their defaults, which is what reading gives for members
// the text does not name.
CompanionState with_walks(RememberedMap walks) {
    CompanionState s;
    s.walks = std::move(walks);
    return s;
}

TEST(StateJsonTest, LoadingRules) {
    // The text gives a as 1 and then as 3, and the later value wins. That holds for keys inside a
    // map; a member name given twice in the outer object makes the text unreadable.
    CompanionState repeated = with_walks({{"a", 3}, {"b", 2}});
    repeated.packs["p"] = {"y", 2};
    CompanionState escapes = with_walks({{"\0k"s, 1}});
    escapes.client = "a/b\xC3\xA9\xF0\x9F\x98\x80\n";

    const LoadCase cases[] = {
        // readable
        {"empty object", "{}", CompanionState{}},
        {"every member", kFullText, full_state()},
        {"whitespace around", " \t\r\n{}\n\r\t ", CompanionState{}},
        {"whitespace inside", R"({ "walks" : { "a" : 1 } , "packs" : { } })", with_walks({{"a", 1}})},
        {"members in any order",
         R"({"notes":{"n1":0},"timings":{"t1":-5},"walks":{"w1":1700000000},)"
         R"("packs":{"Quorbit_Shared":["W/\"v7\"",7]},"client":"67e55044-10b1-426f-9247-bb680e5fe0c8"})",
         full_state()},
        {"unknown members of every kind",
         R"({"x":null,"y":true,"z":1.5e300,"w":"s","v":[1,[2,{"a":{}}]],"u":{"client":5,"walks":[]},)"
         R"("walks":{"a":1},"t":false})",
         with_walks({{"a", 1}})},
        {"numbers beyond a double in unknown members",
         R"({"x":1e400,"y":-1E+999999,"z":[)" + std::string(400, '7') + R"(,-0.)" + std::string(400, '1') +
             R"(e-400],"walks":{"a":1}})",
         with_walks({{"a", 1}})},
        {"repeated map keys keep the last value",
         R"({"walks":{"a":1,"b":2,"a":3},"packs":{"p":["x",1],"p":["y",2]}})", repeated},
        {"escapes are decoded", R"({"client":"a\/b\u00e9\ud83d\ude00\n","walks":{"\u0000k":1}})", escapes},
        {"integer limits and minus zero",
         R"({"walks":{"max":9223372036854775807,"min":-9223372036854775808,"z":-0}})",
         with_walks({{"max", std::numeric_limits<std::int64_t>::max()},
                     {"min", std::numeric_limits<std::int64_t>::min()},
                     {"z", 0}})},

        // not one JSON object
        {"empty file", "", std::nullopt},
        {"only whitespace", " \n", std::nullopt},
        {"array", "[]", std::nullopt},
        {"null", "null", std::nullopt},
        {"string", R"("{}")", std::nullopt},
        {"text after the object", "{} x", std::nullopt},
        {"second object", "{}{}", std::nullopt},
        {"NUL after the object", "{}\0"s, std::nullopt},
        {"form feed is not whitespace", "{}\f", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"unclosed", R"({"walks":{"a":1})", std::nullopt},
        {"comment", "{/**/}", std::nullopt},
        {"trailing comma", R"({"walks":{"a":1,}})", std::nullopt},
        {"leading zero", R"({"walks":{"a":01}})", std::nullopt},
        {"plus sign", R"({"walks":{"a":+1}})", std::nullopt},
        {"raw tab in a string", "{\"client\":\"a\tb\"}", std::nullopt},
        {"invalid UTF-8 in a string", "{\"client\":\"\xFF\"}", std::nullopt},
        {"invalid UTF-8 in an unknown member", "{\"x\":\"\xC0\xAF\"}", std::nullopt},
        {"lone high surrogate", R"({"client":"\ud800"})", std::nullopt},
        {"lone low surrogate", R"({"client":"\udc00"})", std::nullopt},
        {"lone low surrogate in a key", R"({"walks":{"\udfff":1}})", std::nullopt},

        // member names twice
        {"client twice", R"({"client":"a","client":"a"})", std::nullopt},
        {"walks twice", R"({"walks":{},"walks":{}})", std::nullopt},
        {"unknown member twice", R"({"x":1,"x":1})", std::nullopt},
        {"client twice, once escaped", R"({"client":"a","cl\u0069ent":"a"})", std::nullopt},

        // wrong types
        {"client null", R"({"client":null})", std::nullopt},
        {"client number", R"({"client":5})", std::nullopt},
        {"client array", R"({"client":["a"]})", std::nullopt},
        {"packs array", R"({"packs":[]})", std::nullopt},
        {"walks string", R"({"walks":"x"})", std::nullopt},
        {"notes null", R"({"notes":null})", std::nullopt},
        {"timestamp as string", R"({"timings":{"a":"1"}})", std::nullopt},
        {"timestamp null", R"({"timings":{"a":null}})", std::nullopt},
        {"timestamp object", R"({"timings":{"a":{}}})", std::nullopt},
        {"fraction", R"({"walks":{"a":1.5}})", std::nullopt},
        {"whole fraction", R"({"walks":{"a":1.0}})", std::nullopt},
        {"exponent", R"({"walks":{"a":1e3}})", std::nullopt},
        {"upper-case exponent", R"({"walks":{"a":1E3}})", std::nullopt},
        {"above the range", R"({"walks":{"a":9223372036854775808}})", std::nullopt},
        {"below the range", R"({"notes":{"a":-9223372036854775809}})", std::nullopt},
        {"far above the range", R"({"notes":{"a":123456789012345678901234567890}})", std::nullopt},
        {"beyond a double", R"({"notes":{"a":1e400}})", std::nullopt},
        {"400 digits", R"({"notes":{"a":)" + std::string(400, '9') + "}}", std::nullopt},
        {"two minus signs before a long number", R"({"x":--1e400})", std::nullopt},
        {"a long number with a leading zero", R"({"x":01e400})", std::nullopt},
        {"a long number cut short", R"({"x":1e400.5})", std::nullopt},
        {"a second exponent after a replaced number", R"({"x":1e4e0})", std::nullopt},
        {"a second exponent after a replaced fraction", R"({"x":-1.5E+1E2,"walks":{}})", std::nullopt},
        {"a second exponent after a long integer", R"({"x":)" + std::string(30, '1') + R"(e5e5})", std::nullopt},
        {"a long number in a string stays text", R"({"client":"1e400","walks":{"1e400":1}})",
         [] {
             // Digits in quotes are text, both as a key and as a value, and must come through
             // unchanged. The lambda is called on the spot because with_walks() sets no client.
             CompanionState s = with_walks({{"1e400", 1}});
             s.client = "1e400";
             return s;
         }()},

        // packs entries
        {"pack with one element", R"({"packs":{"p":["e"]}})", std::nullopt},
        {"pack with three elements", R"({"packs":{"p":["e",1,2]}})", std::nullopt},
        {"pack elements swapped", R"({"packs":{"p":[1,"e"]}})", std::nullopt},
        {"pack version fraction", R"({"packs":{"p":["e",1.5]}})", std::nullopt},
        {"pack version string", R"({"packs":{"p":["e","1"]}})", std::nullopt},
        {"pack etag null", R"({"packs":{"p":[null,1]}})", std::nullopt},
        {"empty pack array", R"({"packs":{"p":[]}})", std::nullopt},
        {"pack as object", R"({"packs":{"p":{"etag":"e","version":1}}})", std::nullopt},
        {"pack as string", R"({"packs":{"p":"e"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto loaded = state_from_json(c.text);
        // Two optionals are equal when both are empty or both hold equal states, so one check
        // serves readable and unreadable cases.
        EXPECT_EQ(loaded, c.expected) << c.what;
    }
}

TEST(StateJsonTest, DeepNestingInAnUnknownMemberIsSkipped) {
    // A reader that used a stack frame per level could run out of stack at this depth. The text is
    // valid JSON, so walks must still be read.
    const std::size_t depth = 100'000;
    std::string text = R"({"walks":{"a":1},"deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    EXPECT_EQ(state_from_json(text), with_walks({{"a", 1}}));
}

TEST(StateJsonTest, EveryTruncatedFileIsUnreadable) {
    std::string text = state_to_json(full_state());
    // Stops one byte short of the full text, so each piece lacks at least the outer closing brace.
    // This relies on the writer ending with that brace: after a trailing newline, the longest
    // piece would be a complete object.
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_FALSE(state_from_json(text.substr(0, length)).has_value()) << text.substr(0, length);
}

}  // namespace
}  // namespace qbt::state
