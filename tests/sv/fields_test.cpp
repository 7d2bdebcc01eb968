// Record fields as the game writes them, ["key"] = value: read in one go
// when they have the plainest form, with the key at each place guessed from
// the record before. Records whose keys only nearly repeat must read as the
// general rules say.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "sv/dump.hpp"
#include "sv/parser.hpp"

namespace qbt::sv {
namespace {

struct Key {
    std::string written;  // between the brackets
    std::string text;     // as sv-dump prints it
};

TEST(SvFieldsTest, KeysThatNearlyRepeatAtTheSamePlace) {
    // Keys that share bytes with one another, are one byte longer or
    // shorter, hold an escaped quote or backslash or "] = " after the same
    // bytes, have fifteen or sixteen bytes, or are single-quoted; values of
    // every kind; the "=" with and without the game's blanks. Each record draws its keys
    // anew, so every place sees different keys one after another.
    const Key keys[] = {
        {R"("a")", R"("a")"},
        {R"("a:] = 5")", R"("a:] = 5")"},
        {R"("ab")", R"("ab")"},
        {R"("abc")", R"("abc")"},
        {R"("abd")", R"("abd")"},
        {R"("ab\"c")", R"("ab\"c")"},
        {R"("ab\\")", R"("ab\\")"},
        {R"('ab')", R"("ab")"},
        {R"("abcdefghijklmn")", R"("abcdefghijklmn")"},
        {R"("abcdefghijklmno")", R"("abcdefghijklmno")"},
        {R"("abcdefghijklmnop")", R"("abcdefghijklmnop")"},
        {R"("abcdefghijklmnoq")", R"("abcdefghijklmnoq")"},
        {R"("abcdefgh")", R"("abcdefgh")"},
        {R"("abcdefghi")", R"("abcdefghi")"},
        {R"("")", R"("")"},
    };
    const char* values[] = {
        "1", "-2.5", "\"v\"", "'w'", "true", "false", "nil", "\"a longer string value\"", "0x10", "{ 1 }",
    };
    const char* dumped_values[] = {
        "1", "-2.5", "\"v\"", "\"w\"", "true", "false", "", "\"a longer string value\"", "16", "{[1]=1}",
    };
    const char* equals[] = {"] = ", "] = ", "] = ", "]=", "] =\t", " ] = "};
    std::mt19937 rng(17);
    std::string input = "X = {\n", expected = "X={";
    for (int record = 1; record <= 300; ++record) {
        input += "\t{\n";
        std::map<std::string, std::string> model;  // by dumped key, which sorts as the keys do here
        const int fields = static_cast<int>(rng() % 40);
        for (int f = 0; f < fields; ++f) {
            // Mostly the key of the place, as in a record of one kind.
            const Key& k = rng() % 3 != 0 ? keys[f % std::size(keys)] : keys[rng() % std::size(keys)];
            const std::size_t v = rng() % std::size(values);
            input += "\t\t[" + k.written + equals[rng() % std::size(equals)] + values[v] + ",\n";
            if (v == 6)
                model.erase(k.text);
            else
                model[k.text] = dumped_values[v];
        }
        input += "\t},\n";
        expected += (record > 1 ? ",[" : "[") + std::to_string(record) + "]={";
        bool first = true;
        for (const auto& [k, v] : model) {
            expected += (first ? "[" : ",[") + k + "]=" + v;
            first = false;
        }
        expected += "}";
    }
    SvParseResult r = parse_saved_variables(input + "}\n");
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(dump_globals(r.globals()), expected + "}\n");
}

}  // namespace
}  // namespace qbt::sv
