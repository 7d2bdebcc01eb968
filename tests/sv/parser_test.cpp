/*
 * Feeds Lua-style assignments to parse_saved_variables and checks either the tree it builds,
 * compared as dump_globals text or through the table API, or the message and byte offset of its
 * failure. Two tables of cases fix the grammar and the errors. The later tests build their inputs
 * in code, to reach the nesting and value limits, sort large tables, compare records with repeated
 * keys and cut a sample file at each length. The tests share no state, so they can run in any
 * order.
 */
#include "sv/parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/temp_dir.hpp"
#include "sv/dump.hpp"

namespace qbt::sv {
namespace {

// The dump of a successful parse, or "error: {display}".
std::string parse_text(std::string_view input) {
    SvParseResult r = parse_saved_variables(input);
    // The prefix lets one expected string stand for either outcome. A dump line starts with a
    // global's name and an equals sign, so it can't be taken for an error.
    if (!r.ok()) return "error: " + r.error().display();
    return dump_globals(r.globals());
}

// Both members are C strings, so an input ends at its first zero byte. A \0 in a case must
// therefore be the two characters of an escape, not a real zero byte.
struct Case {
    const char* input;
    // In the first table this is the whole result of parse_text, with "error: " before a failure;
    // in the second it is the bare display() text.
    const char* expected;
};

TEST(SvParserTest, BuildsTheTreeByTheFileRules) {
    // A bracketed key moves the next position on only when it equals it. After 10 and 20 the next
    // is 3, so [5] leaves it and 30 lands at 3; [1] first does move it, so 'b' lands at 2; after
    // [2] = 'x' it is still 1, so 'a' takes 1 and 'b' overwrites 'x'. A positional nil stores
    // nothing but uses its position. Decimal escapes take up to three digits and wrap at 256: \300
    // is 44, a comma, and \1234 is byte 123 followed by the digit 4.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\f-- only a comment\n--[[ and\n a block ]]  ", ""},
        {"X = 1 X = 2", "X=2\n"},
        {"X = 1 X = nil", "X=nil\n"},
        {"b=1 a=2 B=3 _=4 a1=5", "B=3\n_=4\na=2\na1=5\nb=1\n"},
        // Nil removes a key; the last value of a key wins and keeps its place.
        {"X = { a = 1, a = nil }", "X={}\n"},
        {"X = { a = nil, a = 1; b = 2; }", "X={[\"a\"]=1,[\"b\"]=2}\n"},
        // Positional entries and bracketed integer keys share the next position.
        {"X = { 10, 20, [5] = 50, 30 }", "X={[1]=10,[2]=20,[3]=30,[5]=50}\n"},
        {"X = { [1] = 'a', 'b' }", "X={[1]=\"a\",[2]=\"b\"}\n"},
        {"X = { [2] = 'x', 'a', 'b' }", "X={[1]=\"a\",[2]=\"b\"}\n"},
        {"X = { nil, 'b' }", "X={[2]=\"b\"}\n"},
        {"X = { 1, nil }", "X={[1]=1}\n"},
        {"X = { b = 1, [2] = 2, a = 3, [1] = 4 }", "X={[1]=4,[2]=2,[\"a\"]=3,[\"b\"]=1}\n"},
        {"X = { ['1'] = 's', [1] = 'i' }", "X={[1]=\"i\",[\"1\"]=\"s\"}\n"},
        {"X = { ['ab'] = 1, ['a'] = 2, ['b'] = 3, ['\\200x'] = 4, ['B'] = 5 }",
         "X={[\"B\"]=5,[\"a\"]=2,[\"ab\"]=1,[\"b\"]=3,[\"\\239\\191\\189x\"]=4}\n"},
        // Keys: integral numbers become Int keys; keywords are plain names.
        {"X = { [1.0] = 1, [-3] = 2, [0x10] = 3, [8999999999999999] = 4, [-0] = 5 }",
         "X={[-3]=2,[0]=5,[1]=1,[16]=3,[8999999999999999]=4}\n"},
        {"X = { true = 1, nil = 2, false = 3 }", "X={[\"false\"]=3,[\"nil\"]=2,[\"true\"]=1}\n"},
        {"X = { a --[[ c ]] = -- c\n 1 }", "X={[\"a\"]=1}\n"},
        {"X = { trueish, nilly = true }", "error: unexpected trueish (at byte 13)"},
        // Strings: escapes, quotes, UTF-8 repair of decimal escapes.
        {R"(X = "\300")", "X=\",\"\n"},
        {R"(X = "\200")", "X=\"\\239\\191\\189\"\n"},
        {R"(X = "\65\0\256\1234\9x")", "X=\"A\\000\\000{4\\009x\"\n"},
        {R"(X = 'it\'s "q"' Y = "a'b\"c")", "X=\"it's \\\"q\\\"\"\nY=\"a'b\\\"c\"\n"},
        {"X = \"a\\\nb\\n\\r\\t\\\\\"", "X=\"a\\010b\\010\\013\\009\\\\\"\n"},
        {"X = \"\xC3\xA9\r\"", "X=\"\\195\\169\\013\"\n"},
        {R"(X = "\195\169\226\130" Y = "\237\160\128")",
         "X=\"\\195\\169\\239\\191\\189\"\nY=\"\\239\\191\\189\\239\\191\\189\\239\\191\\189\"\n"},
        // Numbers.
        {"X = { 0x10, -0x10, 0XfF, 0x7fffffffffffffff }", "X={[1]=16,[2]=-16,[3]=255,[4]=9.2233720368547758e+18}\n"},
        {"X = { .5, 5., 5.e1, -1.5E+2, 2e-3, 1e-400, -1e-400, 4.9e-324 }",
         "X={[1]=0.5,[2]=5,[3]=50,[4]=-150,[5]=0.002,[6]=0,[7]=-0,[8]=4.9406564584124654e-324}\n"},
        {"X = 0.1 Y = 123456789012345678901234567890 Z = 1.7976931348623157e308",
         "X=0.10000000000000001\nY=1.2345678901234568e+29\nZ=1.7976931348623157e+308\n"},
        // A number token ends after 64 bytes; the rest is the next token.
        {"X = 1234567890123456789012345678901234567890123456789012345678901234 Y = 1",
         "X=1.2345678901234568e+63\nY=1\n"},
        {"X = 12345678901234567890123456789012345678901234567890123456789012345",
         "error: expected a variable name (at byte 68)"},
        // Comments.
        {"--[==[ not a block X = 1\nY = 2", "Y=2\n"},
        {"X = --[[]]1", "X=1\n"},
        {"X = 1 --[[ ] ]]Y=2", "X=1\nY=2\n"},
        {"X = 1 -- [1]", "X=1\n"},
        // Names are cut after 256 bytes.
        {"X = { aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabc = 1 }",
         "error: unexpected aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa (at byte 262)"},
    };
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it.
    for (const Case& c : cases) EXPECT_EQ(parse_text(c.input), c.expected) << "input: " << c.input;
}

TEST(SvParserTest, ReportsEachFailureWithItsOffset) {
    // The offset depends on the kind of failure. A bad number is reported at its first byte, an
    // unexpected word just past its end: foo starts at 6 and gives 9. Bad escapes and newlines in
    // strings also point past the offending byte. An unsupported key is reported only once ] and =
    // have been read, so [1.5], opened at 6, gives 13. Input that stops too early may give an
    // offset equal to its length, as "X = {" does with 5.
    const Case cases[] = {
        {"--[[ never closed", "unterminated comment (at byte 0)"},
        {"X = 1 --[[ ]", "unterminated comment (at byte 6)"},
        {"X = 1 --[[]", "unterminated comment (at byte 6)"},
        {"\xEF\xBB\xBFX = 1", "expected a variable name (at byte 0)"},
        {"X = 'it''s'", "expected a variable name (at byte 8)"},
        {"X = {}; Y = 1", "expected a variable name (at byte 6)"},
        {"X = 1, Y = 2", "expected a variable name (at byte 5)"},
        {"a.b = 1", "expected = (at byte 1)"},
        {"X", "expected = (at byte 1)"},
        {"X 1", "expected = (at byte 2)"},
        {"X = { [1] 2 }", "expected = (at byte 10)"},
        {"X = { [1] = 2, ['a' }", "expected ] (at byte 20)"},
        {"X = { [1", "expected ] (at byte 8)"},
        {"X = { [1.5] = 1 }", "unsupported key (at byte 13)"},
        {"X = { [9e15] = 1 }", "unsupported key (at byte 14)"},
        {"X = { [true] = 1 }", "unsupported key (at byte 14)"},
        {"X = { [{}] = 1 }", "unsupported key (at byte 12)"},
        {"X = { [nil] = 1 }", "unsupported key (at byte 13)"},
        {"X = +1", "unexpected character (at byte 4)"},
        {"X = ", "unexpected character (at byte 4)"},
        {"X = [[long]]", "unexpected character (at byte 4)"},
        {"X = { [[long]] }", "unexpected character (at byte 7)"},
        {"X = { 1,, 2 }", "unexpected character (at byte 8)"},
        {"X = {", "unexpected character (at byte 5)"},
        {"X = nan", "unexpected nan (at byte 7)"},
        {"X = { foo }", "unexpected foo (at byte 9)"},
        {"X = { a == 1 }", "unexpected a (at byte 7)"},
        {"X = \"a", "unterminated string (at byte 6)"},
        {"X = 'a\\", "unterminated string (at byte 7)"},
        {"X = 'a\nb'", "newline in string (at byte 7)"},
        {"X = 'a\\qb'", "bad escape (at byte 8)"},
        {"X = 'a\\\r'", "bad escape (at byte 8)"},
        {"X = 'a\\x41'", "bad escape (at byte 8)"},
        {"X = 0x", "bad number (at byte 4)"},
        {"X = -0x", "bad number (at byte 4)"},
        {"X = 0x8000000000000000", "bad number (at byte 4)"},
        {"X = 1e400", "bad number (at byte 4)"},
        {"X = -1e400", "bad number (at byte 4)"},
        {"X = -inf", "bad number (at byte 4)"},
        {"X = - 1", "bad number (at byte 4)"},
        {"X = .", "bad number (at byte 4)"},
        {"X = 1..2", "bad number (at byte 4)"},
        {"X = 1e", "bad number (at byte 4)"},
        {"X = 1e+", "bad number (at byte 4)"},
        {"X = .e1", "bad number (at byte 4)"},
        {"X = { 1-2 }", "expected , or } (at byte 7)"},
        {"X = { 1 2 }", "expected , or } (at byte 8)"},
        {"X = { 1", "expected , or } (at byte 7)"},
    };
    for (const Case& c : cases) {
        SvParseResult r = parse_saved_variables(c.input);
        // Stops at the first input that parses, because the next line needs an error to read.
        ASSERT_FALSE(r.ok()) << "input: " << c.input;
        EXPECT_EQ(r.error().display(), c.expected) << "input: " << c.input;
    }
}

TEST(SvParserTest, LimitsNestingTo64Tables) {
    // Builds depth tables, each inside the one before: nested(2) is "X = {{}}".
    auto nested = [](int depth) { return "X = " + std::string(depth, '{') + std::string(depth, '}'); };
    ASSERT_TRUE(parse_saved_variables(nested(64)).ok());
    SvParseResult deep = parse_saved_variables(nested(65));
    ASSERT_FALSE(deep.ok());
    // The braces start at byte 4, so the 65th is at 4 + 64 = 68: the error points at the brace
    // that goes too deep.
    EXPECT_EQ(deep.error().display(), "tables nested too deeply (at byte 68)");
    // A bracketed key is read at the table's own depth.
    std::string in_key = "X = " + std::string(63, '{') + "[{}] = 1" + std::string(63, '}');
    // The key's table is the 64th open at once, so it passes the depth limit and fails for being a
    // table used as a key. Getting this message rather than the nesting one is the point of the
    // check.
    EXPECT_EQ(parse_saved_variables(in_key).error().message, "unsupported key");
}

TEST(SvParserTest, LimitsTheNumberOfValues) {
    // The three sizes show a floor, a proportional part and a ceiling: 40,000,000 gives 5,000,000,
    // one value for eight bytes, while the small and the huge size are held at 2,000,000 and
    // 32,000,000.
    EXPECT_EQ(value_budget(100), 2'000'000u);
    EXPECT_EQ(value_budget(40'000'000), 5'000'000u);
    EXPECT_EQ(value_budget(1'000'000'000), 32'000'000u);

    // Global k's value is value k; the error points at the blank before the
    // first value over the budget.
    std::string input;
    // Each statement is 5 bytes, about 10 MB in all, which must still fall under the 2,000,000
    // floor for this test to hold. The first value over it belongs to the statement at 10,000,000,
    // whose blank is 2 bytes in. All statements assign the same name, so the budget counts values
    // read, not globals kept.
    for (int i = 0; i < 2'000'001; ++i) input += "a= 1\n";
    SvParseResult r = parse_saved_variables(input);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "file has too many values (at byte 10000002)");
    // One value fewer fits exactly.
    input.resize(input.size() - 5);
    EXPECT_TRUE(parse_saved_variables(input).ok());
}

TEST(SvParserTest, SortsLargeTablesInAnyKeyOrder) {
    // The game writes keys in hash order; a table must not be built by
    // inserting one key at a time into a sorted array.
    constexpr int kKeys = 300'000;
    std::vector<int> order(kKeys);
    for (int i = 0; i < kKeys; ++i) order[i] = i;
    // The fixed seed repeats the same order on each run, so a failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::string input = "X = {\n";
    for (int i : order) input += "\t[\"k" + std::to_string(i) + "\"] = " + std::to_string(i) + ",\n";
    // Gives distinct even keys from -300000 (i = 0) to 299998 (i = 299999), so negative and
    // positive integers are mixed in with the string keys.
    for (int i : order) input += "\t[" + std::to_string(i * 2 - kKeys) + "] = true,\n";
    // Repeats a key that is already there, far from its first place, so its value must change
    // while the table's size doesn't.
    input += "\t[\"k0\"] = 'last',\n}\n";
    SvParseResult r = parse_saved_variables(input);
    ASSERT_TRUE(r.ok());
    SvTable t = r.globals().find("X")->as_table();
    // 300,000 string keys and as many integer keys; the second k0 adds none. This must hold before
    // the loop below, which steps from begin() and needs at least one entry.
    ASSERT_EQ(t.size(), 2u * kKeys);
    // Strictly ascending neighbours prove both the order and that no key is left twice.
    for (const SvEntry* e = t.begin(); e + 1 != t.end(); ++e) ASSERT_TRUE(e->key < (e + 1)->key);
    EXPECT_EQ(t.find("k0")->value.as_string(), "last");
    // Shows that a value moved together with its key during sorting.
    EXPECT_EQ(t.find("k299999")->value.as_number(), 299999);
    // Integer keys sort before string keys, so the first entry is the smallest integer.
    EXPECT_EQ(t.begin()->key.as_int(), -kKeys);
}

TEST(SvParserTest, RecordsWithTheSameKeysSortAlike) {
    // Records of one kind share their key order; each must still keep its own
    // values, its last value per key, and drop its Nil keys.
    const char* records[][2] = {
        {"{ b = %, a = %, c = nil, b = 'last' }", "{[\"a\"]=%,[\"b\"]=\"last\"}"},
        {"{ b = %, a = % }", "{[\"a\"]=%,[\"b\"]=%}"},
        {"{ c = %, b = nil, a = % }", "{[\"a\"]=%,[\"c\"]=%}"},
        {"{ b = %, a = %, c = nil, b = nil }", "{[\"a\"]=%}"},
    };
    auto fill = [](std::string text, int n) {
        // Ends because the digits put in never contain a %. The text is a copy, so the templates
        // stay as they are for later records.
        for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, std::to_string(n));
        return text;
    };
    std::string input = "X = {", expected = "X={";
    for (int i = 1; i <= 200; ++i) {
        // Picks shapes 3, 2, 1, 0 and round again, so neighbours always differ and each shape
        // comes back every fourth record. The first and last shapes list the same keys in the same
        // order, b, a, c, b, but one ends with b kept and the other with b removed, so an order
        // reused between them must not carry over which entries survive.
        const auto& record = records[(i * 7) % 4];
        input += fill(record[0], i) + ",";
        // The inner parentheses make a std::string first; without them two character pointers
        // would be added, which doesn't compile.
        expected += (i > 1 ? "," : "") + ("[" + std::to_string(i) + "]=") + fill(record[1], i);
    }
    EXPECT_EQ(parse_text(input + "}"), expected + "}\n");
}

TEST(SvParserTest, EveryPrefixOfARealFileParsesOrFails) {
    std::string file = testing::read_file(QBT_SOURCE_DIR "/tests/sv/quorbit_sample.lua");
    // A short sample would leave the loop below with few places to cut.
    ASSERT_GT(file.size(), 1000u);
    ASSERT_TRUE(parse_saved_variables(file).ok());
    std::size_t parsed = 0;
    for (std::size_t n = 0; n <= file.size(); ++n) {
        // The view stops at n while the rest of the file still follows in memory, so the parser
        // must go by the length: there is no zero byte at the cut to stop it.
        SvParseResult r = parse_saved_variables(std::string_view(file).substr(0, n));
        if (r.ok()) ++parsed;
        else ASSERT_LE(r.error().offset, n) << r.error().display();
    }
    // Prefixes that end between two complete statements parse.
    EXPECT_GE(parsed, 2u);
}

}  // namespace
}  // namespace qbt::sv
