/*
 * Checks reading parsed tables by text key and as lists, and how values compare. The cases go
 * through the real parser: the fixture puts the source behind "X = ", parses it and hands back X,
 * and lists are compared as dumped text.
 */
#include "sv/access.hpp"

#include <gtest/gtest.h>

#include "sv/dump.hpp"
#include "sv/parser.hpp"

namespace qbt::sv {
namespace {

class SvAccessTest : public ::testing::Test {
protected:
    // The global X of `source`.
    SvValue x(const std::string& source) {
        // Each call replaces the globals kept from the one before, so a test finishes with one
        // value before asking for the next.
        parsed_ = parse_saved_variables("X = " + source).globals();
        return *parsed_.find("X");
    }
    static std::string dump(const std::vector<SvValue>& items) {
        std::string out;
        for (SvValue v : items) dump_value(out, v), out += ' ';
        return out;
    }
    SvGlobals parsed_;
};

TEST_F(SvAccessTest, GetFieldTakesOnlyTextKeysOfTables) {
    SvValue t = x("{ a = 1, ['1'] = 'text', [2] = 'int', ['A'] = true }");
    EXPECT_EQ(get_field(t, "a"), SvValue::number(1));
    EXPECT_EQ(get_field(t, "1")->as_string(), "text");
    EXPECT_EQ(get_field(t, "A"), SvValue::boolean(true));
    EXPECT_FALSE(get_field(t, "2"));   // only an Int key 2
    EXPECT_FALSE(get_field(t, "b"));
    EXPECT_FALSE(get_field(t, ""));
    for (const char* other : {"5", "'a'", "true", "nil"}) EXPECT_FALSE(get_field(x(other), "a")) << other;
}

TEST_F(SvAccessTest, ListItemsStopsAtTheFirstMissingIndex) {
    // Each item is followed by a blank in the dump. In the first case nil leaves index 3 missing,
    // so 'd' at index 4 is not reached.
    const std::pair<const char*, const char*> cases[] = {
        {"{ 'a', 'b', nil, 'd' }", "\"a\" \"b\" "},
        {"{ [1] = 1, [2] = 2, [4] = 4, [0] = 0, [-1] = -1, x = 9 }", "1 2 "},
        {"{ [2] = 2 }", ""},
        {"{}", ""},
        {"{ {}, { 1 } }", "{} {[1]=1} "},
        {"'text'", ""},
        {"7", ""},
        {"nil", ""},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(dump(list_items(x(source))), expected) << source;
}

TEST_F(SvAccessTest, ValuesCompareByContent) {
    SvValue t = x("{ a = 'same', b = 'same', c = 0, d = -0, e = {}, f = {} }");
    EXPECT_EQ(*get_field(t, "a"), *get_field(t, "b"));
    EXPECT_EQ(*get_field(t, "c"), *get_field(t, "d"));
    EXPECT_FALSE(*get_field(t, "e") == *get_field(t, "f"));  // tables by identity
    // Nil and false stay distinct, though Lua treats both as false in a condition.
    EXPECT_FALSE(SvValue() == SvValue::boolean(false));
    EXPECT_EQ(sizeof(SvValue), 8u);
    EXPECT_EQ(sizeof(SvEntry), 16u);
}

}  // namespace
}  // namespace qbt::sv
