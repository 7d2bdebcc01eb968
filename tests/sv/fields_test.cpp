// Record fields as the game writes them, ["key"] = value: read in one go
// when they have the plainest form, with the bytes before the value at each
// place guessed from the record before. Records whose keys or field starts
// only nearly repeat must read as the general rules say.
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

struct Case {
    std::string input;
    std::string expected;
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

TEST(SvFieldsTest, FieldStartsThatNearlyRepeatAtTheSamePlace) {
    // The blanks, comments and key before each field's "=" are one guess.
    // Each record draws a new start for each field: the game's indentation
    // and one tab more or less, spaces, CR LF, a comment line or a block
    // comment in it, none at all; keys whose field starts come to 23, 24 and
    // 25 bytes (the longest guessed is 24); values that are read in one step
    // and values that are not. The input is read as it is, which leaves the
    // last fields too near its end to be guessed, and with blanks after it.
    const char* starts[] = {"\n\t\t", "\n\t\t\t", "\n\t", "\n    ", "\r\n\t\t", "\n\t\t-- [3]\n\t\t",
                            "\n--[[ x ]]\t\t", " ", "", "\n\t\t\t\t\t\t\t\t\t\t"};
    const char* keys[] = {"a", "abcdefghijklmn", "abcdefghijklmno", "abcdefghijklmnx", "map", "mab"};
    const char* values[] = {"1", "-2.5", "\"v\"", "'w'", "true", "nil", "{ 1 }", "\"a\\\"b\"", "1e2", "0x1F"};
    const char* dumped_values[] = {"1", "-2.5", "\"v\"", "\"w\"", "true", "", "{[1]=1}", "\"a\\\"b\"", "100", "31"};
    std::mt19937 rng(23);
    std::string input = "X = {", expected = "X={";
    for (int record = 1; record <= 400; ++record) {
        input += "{";
        std::map<std::string, std::string> model;
        const int fields = static_cast<int>(rng() % 12);
        for (int f = 0; f < fields; ++f) {
            const std::string key = rng() % 4 != 0 ? keys[f % std::size(keys)] : keys[rng() % std::size(keys)];
            const char* start = rng() % 3 != 0 ? starts[f % 2] : starts[rng() % std::size(starts)];
            const std::size_t v = rng() % 4 != 0 ? f % 3 : rng() % std::size(values);
            input += std::string(start) + "[\"" + key + "\"] = " + values[v] + ",";
            if (v == 5)
                model.erase("\"" + key + "\"");
            else
                model["\"" + key + "\""] = dumped_values[v];
        }
        input += "\n},";
        expected += (record > 1 ? ",[" : "[") + std::to_string(record) + "]={";
        bool first = true;
        for (const auto& [k, v] : model) {
            expected += (first ? "[" : ",[") + k + "]=" + v;
            first = false;
        }
        expected += "}";
    }
    input += "}";
    expected += "}\n";
    for (const std::string& text : {input, input + std::string(40, ' ')}) {
        SvParseResult r = parse_saved_variables(text);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(dump_globals(r.globals()), expected);
    }
}

// Records of the game's layout, `count` of them, with four fields each
// (three plain ones and, with `inner`, a table of four fields with keys
// drawn at random from forty), and the dump they must give.
struct Records {
    std::string input, expected;
};
Records records_with_changing_keys(int count, bool inner, unsigned seed) {
    std::mt19937 rng(seed);
    std::string base[] = {"m0", "m1", "m2", "m3"};
    Records out{"X = {\n", "X={"};
    for (int record = 1; record <= count; ++record) {
        if (rng() % 8 == 0) {
            const char* moved[] = {"a", "z", "m"};
            base[rng() % 4] = moved[rng() % 3] + std::to_string(rng() % 3);
        }
        std::map<std::string, std::string> fields;
        out.input += "\t{\n";
        for (int f = 0; f < 4; ++f) {
            std::string value = std::to_string(f), dumped = value;
            if (inner && f == 3) {
                std::map<std::string, std::string> table;
                value = "{\n";
                for (int g = 0; g < 4; ++g) {
                    const std::string key = "k" + std::to_string(rng() % 40);
                    value += "\t\t\t[\"" + key + "\"] = " + std::to_string(g) + ",\n";
                    table["\"" + key + "\""] = std::to_string(g);
                }
                value += "\t\t}";
                dumped = "{";
                for (const auto& [k, v] : table) dumped += (dumped.size() > 1 ? ",[" : "[") + k + "]=" + v;
                dumped += "}";
            }
            out.input += "\t\t[\"" + base[f] + "\"] = " + value + ",\n";
            fields["\"" + base[f] + "\""] = dumped;
        }
        out.input += "\t},\n";
        out.expected += (record > 1 ? ",[" : "[") + std::to_string(record) + "]={";
        bool first = true;
        for (const auto& [k, v] : fields) {
            out.expected += (first ? "[" : ",[") + k + "]=" + v;
            first = false;
        }
        out.expected += "}";
    }
    out.input += "}\n";
    out.expected += "}\n";
    return out;
}

TEST(SvFieldsTest, RecordsOfGuessedFieldsWithOtherKeys) {
    // A field is guessed whenever its key is the one at the same place of
    // the record before, and a record whose fields are all guessed reuses
    // the key order of such a record before it. Now and then one key
    // changes, moving to the front or the back of the order, and stays for
    // a few records; with inner tables, their key orders also take the
    // builder's room for orders and may push out the records'.
    for (const bool inner : {false, true}) {
        const Records r = records_with_changing_keys(3000, inner, 31);
        SvParseResult parsed = parse_saved_variables(r.input);
        ASSERT_TRUE(parsed.ok()) << parsed.error().display();
        EXPECT_EQ(dump_globals(parsed.globals()), r.expected) << inner;
    }
}

TEST(SvFieldsTest, GuessesChangedByATableFourLevelsDown) {
    // Tables four levels apart share their guesses. C's fields are both
    // guessed, but a table inside its first field changes the guess for
    // the first place; D then matches the changed guesses, and its keys
    // are not C's.
    const std::string tail(40, ' ');
    const Case cases[] = {
        {"A = {[\"a\"] = 1,[\"b\"] = 2,} B = {[\"a\"] = 1,[\"b\"] = 2,} "
         "C = {[\"a\"] = {{{{[\"z\"] = 1,[\"b\"] = 2,}}}},[\"b\"] = 2,} D = {[\"z\"] = 1,[\"b\"] = 2,}",
         "A={[\"a\"]=1,[\"b\"]=2}\nB={[\"a\"]=1,[\"b\"]=2}\n"
         "C={[\"a\"]={[1]={[1]={[1]={[\"b\"]=2,[\"z\"]=1}}}},[\"b\"]=2}\nD={[\"b\"]=2,[\"z\"]=1}\n"},
        {"A = {[\"b\"] = 1,[\"a\"] = 2,} B = {[\"b\"] = 1,[\"a\"] = 2,} "
         "C = {[\"b\"] = 1,[\"a\"] = {{{{[\"b\"] = 1,[\"c\"] = 2,}}}},} D = {[\"b\"] = 1,[\"c\"] = 2,}",
         "A={[\"a\"]=2,[\"b\"]=1}\nB={[\"a\"]=2,[\"b\"]=1}\n"
         "C={[\"a\"]={[1]={[1]={[1]={[\"b\"]=1,[\"c\"]=2}}}},[\"b\"]=1}\nD={[\"b\"]=1,[\"c\"]=2}\n"},
    };
    for (const Case& c : cases) {
        SvParseResult r = parse_saved_variables(c.input + tail);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(dump_globals(r.globals()), c.expected) << c.input;
    }
}

TEST(SvFieldsTest, TheValueBudgetEndsAtAGuessedField) {
    // Records of guessed fields fill the budget of 2,000,000 values; the
    // first value over it, a field's key or its value, fails where the
    // general rules say: just past the "[" for a key, just past the "=" for
    // a value.
    // Fewer than eight bytes a value, so that the budget stays 2,000,000.
    constexpr int kFields = 20;
    std::string record = "{";
    for (int f = 0; f < kFields; ++f) record += "[\"field" + std::to_string(f) + "\"] = " + std::to_string(f % 10) + ",";
    record += "},";
    // X's table and each record count one value, each field two: after
    // 48,780 records 1,999,981 values, and the next record's ninth field
    // (field8) ends with the 2,000,000th.
    constexpr int kRecords = (2'000'000 - 1) / (1 + 2 * kFields);
    std::string input = "X = {";
    for (int i = 0; i < kRecords; ++i) input += record;
    const std::size_t last_record = input.size();
    input += record + "}";
    ASSERT_EQ(value_budget(input.size() + 6), 2'000'000u);
    const std::size_t ninth = input.find("[\"field8\"]", last_record);
    const std::size_t tenth = input.find("[\"field9\"]", last_record);

    EXPECT_TRUE(parse_saved_variables(input.substr(0, tenth) + "}}").ok());
    SvParseResult on_key = parse_saved_variables(input);
    ASSERT_FALSE(on_key.ok());
    EXPECT_EQ(on_key.error().display(), "file has too many values (at byte " + std::to_string(tenth + 1) + ")");
    // One value more in front of X moves the limit onto field8's value.
    SvParseResult on_value = parse_saved_variables("Y = 1 " + input);
    ASSERT_FALSE(on_value.ok());
    const std::size_t after_equals = input.find(" = ", ninth) + 2;
    EXPECT_EQ(on_value.error().display(),
              "file has too many values (at byte " + std::to_string(6 + after_equals) + ")");
}

}  // namespace
}  // namespace qbt::sv
