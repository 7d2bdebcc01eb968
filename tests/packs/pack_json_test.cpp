/*
 * Tests parse_json and the tree it returns: number kinds, string decoding, member order, the depth
 * limit, and the wording and offset of errors. Cases hand over small literal texts or objects
 * built by test_object, then walk the result with elements, members and find, or flatten it with
 * member_list or render to compare a whole tree as one string. For large or random objects the
 * expected answer comes from a std::map or from a RapidJSON tree. The random inputs use fixed
 * seeds, so a failure can be repeated.
 */
#include "packs/pack_json.hpp"

#include <gtest/gtest.h>

#include "rapidjson_yardstick.hpp"

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace qbt::packs {
namespace {

// The outcome of parse_json: "ok" or the error message.
std::string outcome(const std::string& text) {
    auto document = parse_json(text);
    return document.ok() ? "ok" : document.error().message();
}

// Names and values of an object, in the order the tree gives them.
std::string member_list(JsonValue object) {
    // Arrays and objects have an empty text, so a member holding one shows up as "a=;". Its
    // contents have to be checked separately.
    std::string out;
    for (const JsonMember& member : object.members())
        out += std::string(member.name) + "=" + std::string(member.value.text()) + ";";
    return out;
}

struct NumberCase {
    std::string text;
    JsonKind kind;
    double value;  // the nearest double
};

TEST(PackJsonTest, NumbersFallIntoThreeKinds) {
    // An integer that does not fit 64 bits becomes floating point instead of an error:
    // 18446744073709551615 is the last unsigned one, -9223372036854775808 the last negative one.
    // -0 is floating point too, since an integer would lose its sign. "1", 400 zeros and e-300
    // make 1e100: the digits alone exceed a double, so the exponent must be counted in before the
    // size is judged.
    const NumberCase cases[] = {
        {"0", JsonKind::unsigned_integer, 0},
        {"42", JsonKind::unsigned_integer, 42},
        {"18446744073709551615", JsonKind::unsigned_integer, 18446744073709551615.0},
        {"18446744073709551616", JsonKind::floating_point, 18446744073709551616.0},
        {"-1", JsonKind::negative_integer, -1},
        {"-9223372036854775808", JsonKind::negative_integer, -9223372036854775808.0},
        {"-9223372036854775809", JsonKind::floating_point, -9223372036854775808.0},
        {"-0", JsonKind::floating_point, -0.0},
        {"1.0", JsonKind::floating_point, 1.0},
        {"2.50", JsonKind::floating_point, 2.5},
        {"1e2", JsonKind::floating_point, 100},
        {"1E+2", JsonKind::floating_point, 100},
        {"0.1", JsonKind::floating_point, 0.1},
        {"1e-400", JsonKind::floating_point, 0.0},  // too small: the nearest double is zero
        {"-1e-400", JsonKind::floating_point, -0.0},
        {"0e999999999999999999999", JsonKind::floating_point, 0.0},
        {"0.000001e-99999999999999999999", JsonKind::floating_point, 0.0},
        {"1" + std::string(400, '0') + "e-300", JsonKind::floating_point, 1e100},
        {"1.7976931348623157e308", JsonKind::floating_point, 1.7976931348623157e308},
        {"4.9406564584124654e-324", JsonKind::floating_point, 4.9406564584124654e-324},
    };
    for (const auto& c : cases) {
        // Inside an array the number ends at a bracket and not at the end of the text.
        auto document = parse_json("[" + c.text + "]");
        ASSERT_TRUE(document.ok()) << c.text << ": " << document.error().message();
        JsonValue number = *document->root().elements().begin();
        EXPECT_EQ(number.kind(), c.kind) << c.text;
        // The text stays as it was spelled: 2.50 keeps its last zero.
        EXPECT_EQ(number.text(), c.text);
        EXPECT_EQ(number.double_value(), c.value) << c.text;
        // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign.
        EXPECT_EQ(std::signbit(number.double_value()), std::signbit(c.value)) << c.text;
    }
    // As doubles these limits are rounded: 18446744073709551615 becomes 18446744073709551616. Only
    // the integer getters can show that the exact values were kept.
    auto document = parse_json("[18446744073709551615,-9223372036854775808]");
    auto it = document->root().elements().begin();
    EXPECT_EQ((*it).unsigned_value(), 18446744073709551615u);
    EXPECT_EQ((*++it).negative_value(), INT64_MIN);
}

TEST(PackJsonTest, NumbersTooLargeForADoubleRejectTheText) {
    // The size is judged on digits and exponent together: 0.001e312 is 1e309 and too large, while
    // 0.001e311 is 1e308 and fits. 1.7976931348623159e308 lies just far enough above the largest
    // double to round to infinity. The offset is that of the number's first character, a minus
    // sign included.
    EXPECT_EQ(outcome("[1,1e309]"), "Number too big to be stored in double. at offset 3");
    EXPECT_EQ(outcome("-1.7976931348623159e308"), "Number too big to be stored in double. at offset 0");
    EXPECT_EQ(outcome("0.001e312"), "Number too big to be stored in double. at offset 0");
    EXPECT_EQ(outcome("1" + std::string(309, '0')), "Number too big to be stored in double. at offset 0");
    EXPECT_EQ(outcome("1" + std::string(308, '0')), "ok");
    EXPECT_EQ(outcome("0.001e311"), "ok");
}

TEST(PackJsonTest, ObjectsAreSortedByNameBytesAndKeepTheLastValue) {
    auto document = parse_json(
        R"({"b":"1","a":"2","b":"3","\u00e9":"4","Z":"5","10":"6","9":"7","":"8","a":"9"})");
    ASSERT_TRUE(document.ok());
    JsonValue root = document->root();
    EXPECT_EQ(member_list(root), "=8;10=6;9=7;Z=5;a=9;b=3;\xC3\xA9=4;");
    EXPECT_EQ(root.find("b")->text(), "3");
    EXPECT_EQ(root.find("\xC3\xA9")->text(), "4");
    EXPECT_FALSE(root.find("c").has_value());
    EXPECT_FALSE((*root.find("a")).find("x").has_value());  // not an object

    // Nested objects keep their own members apart from their parent's.
    document = parse_json(R"({"z":{"y":"1","x":"2"},"a":{"c":"3","b":"4"},"z":{"w":"5"}})");
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(member_list(*document->root().find("a")), "b=4;c=3;");
    // The second "z" replaces the first one whole; the members x and y are not merged into it.
    EXPECT_EQ(member_list(*document->root().find("z")), "w=5;");
}

TEST(PackJsonTest, StringsAreDecodedToUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("q\"b\\s\/\b\f\n\r\t.")", "q\"b\\s/\b\f\n\r\t."},
        {R"("\u0041\u00e9\u20AC\ud83d\ude00\u0000")", std::string("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0", 11)},
        {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {R"("a\nb" )", "a\nb"},
    };
    for (const auto& [json, expected] : cases) {
        auto document = parse_json(json);
        ASSERT_TRUE(document.ok()) << json;
        EXPECT_EQ(document->root().kind(), JsonKind::string);
        EXPECT_EQ(document->root().text(), expected) << json;
    }
    // Names and values decoded in place do not disturb what follows them.
    auto document = parse_json(R"({"k\u00e9y":["\t\t\t", "x", -0.5, "\n"]})");
    ASSERT_TRUE(document.ok());
    std::string seen;
    // Decoding shortens a string: each \t takes two bytes in the text and one in the result. The
    // values after it must still come out right, the number included, whose text is its spelling.
    for (JsonValue element : document->root().find("k\xC3\xA9y")->elements())
        seen += std::string(element.text()) + "|";
    EXPECT_EQ(seen, "\t\t\t|x|-0.5|\n|");
}

TEST(PackJsonTest, ErrorsNameTheProblemAndItsOffset) {
    // Offsets count bytes from zero. A bad escape is reported at its backslash, and a broken
    // surrogate pair at the backslash of its first half. A bad UTF-8 sequence is reported at its
    // first byte, and a missing token at the place where it was expected, which may be the end of
    // the text. A NUL byte does not end the text: after the root it counts as one more value.
    const std::pair<std::string, std::string> cases[] = {
        {"", "The document is empty. at offset 0"},
        {" \n", "The document is empty. at offset 2"},
        {"]", "The document is empty. at offset 0"},
        {"x", "Invalid value. at offset 0"},
        {"\xEF\xBB\xBF{}", "Invalid value. at offset 0"},  // no byte order mark
        {"[1,]", "Invalid value. at offset 3"},
        {"[", "Invalid value. at offset 1"},
        {"[-]", "Invalid value. at offset 2"},
        {"[tru]", "Invalid value. at offset 4"},
        {"nul", "Invalid value. at offset 3"},
        {"{} {}", "The document root must not be followed by other values. at offset 3"},
        {"01", "The document root must not be followed by other values. at offset 1"},
        {std::string("{}\0", 3), "The document root must not be followed by other values. at offset 2"},
        {"[1 2]", "Missing a comma or ']' after an array element. at offset 3"},
        {"[1", "Missing a comma or ']' after an array element. at offset 2"},
        {"{\"a\":1 \"b\":2}", "Missing a comma or '}' after an object member. at offset 7"},
        {"{\"a\":1]", "Missing a comma or '}' after an object member. at offset 6"},
        {"{,}", "Missing a name for object member. at offset 1"},
        {"{\"a\":1,}", "Missing a name for object member. at offset 7"},
        {"{1:2}", "Missing a name for object member. at offset 1"},
        {"{\"a\" 1}", "Missing a colon after a name of object member. at offset 5"},
        {"[1.]", "Miss fraction part in number. at offset 3"},
        {"[1e+]", "Miss exponent in number. at offset 4"},
        {"\"abc", "Missing a closing quotation mark in string. at offset 4"},
        {"\"a\tb\"", "Unescaped control character in string. at offset 2"},
        {std::string("\"a\0b\"", 5), "Unescaped control character in string. at offset 2"},
        {"\"a\\x\"", "Invalid escape character in string. at offset 2"},
        {"\"a\\u12G4\"", "Incorrect hex digit after \\u escape in string. at offset 2"},
        {"\"\\u12", "Incorrect hex digit after \\u escape in string. at offset 1"},
        {"\"\\ud800\"", "The surrogate pair in string is invalid. at offset 1"},
        {"\"\\ud800\\u0041\"", "The surrogate pair in string is invalid. at offset 1"},
        {"\"\\udc00\"", "The surrogate pair in string is invalid. at offset 1"},
        {"\"\\ud800\\uzzzz\"", "Incorrect hex digit after \\u escape in string. at offset 1"},
        {"\"ab\xFF\"", "Invalid encoding in string. at offset 3"},
        {"\"\xC0\x80\"", "Invalid encoding in string. at offset 1"},       // overlong
        {"\"\xED\xA0\x80\"", "Invalid encoding in string. at offset 1"},   // surrogate
        {"\"\xF4\x90\x80\x80\"", "Invalid encoding in string. at offset 1"},  // above U+10FFFF
        {"\"\xE2\x82", "Invalid encoding in string. at offset 1"},         // cut off by the end
        {"\"\\n\xE2\x82\"", "Invalid encoding in string. at offset 3"},    // after an escape
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(outcome(json), expected) << json;
}

// --- Depth ---

// `depth` arrays around `inner`.
std::string nest(int depth, const std::string& inner) {
    // nest(2, "1") gives [[1]]. The depth must not be negative, since the cast would turn it into
    // a huge count.
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(PackJsonTest, ContentsBelowDepthEightAreReplacedByAMarker) {
    // The root is at depth 0: eight arrays put "1" at depth 8, nine at depth 9.
    struct Case {
        std::string json;
        JsonKind at_depth_8;
    };
    // The marker stands in for a container at depth 8 that has contents. In nest(9, "1") the ninth
    // array is at depth 8 and holds something, so it is replaced; in nest(9, "") it is empty and
    // stays an array.
    const Case cases[] = {
        {nest(8, "1"), JsonKind::unsigned_integer},
        {nest(9, ""), JsonKind::array},  // the array at depth 8 is empty
        {nest(9, "1"), JsonKind::too_deep},
        {nest(9, "[[[{}]]],2"), JsonKind::too_deep},
        {nest(8, "{}"), JsonKind::object},
        {nest(8, "{\"a\":1}"), JsonKind::too_deep},
    };
    for (const auto& c : cases) {
        auto document = parse_json(c.json);
        ASSERT_TRUE(document.ok()) << c.json;
        JsonValue value = document->root();
        // Eight steps down from the root at depth 0 lead to the value at depth 8.
        for (int d = 0; d < 8; ++d) value = *value.elements().begin();
        EXPECT_EQ(value.kind(), c.at_depth_8) << c.json;
        // One node for each depth from 0 to 8 makes nine. More would mean that contents below the
        // limit were stored.
        EXPECT_LE(document->node_count(), 9u);
    }

    // A deep value replaced by a later one under the same name leaves no trace.
    auto document = parse_json("{\"a\":" + nest(20, "1") + ",\"a\":[2]}");
    // The first "a" is far too deep, but only the last value of a name counts, so no marker may
    // remain.
    ASSERT_TRUE(document.ok());
    EXPECT_EQ((*document->root().find("a")->elements().begin()).text(), "2");

    // Deep contents are still read in full.
    EXPECT_EQ(outcome(nest(30, "[1,}")), "Invalid value. at offset 33");
    EXPECT_EQ(outcome(nest(30, "\"\\q\"")), "Invalid escape character in string. at offset 31");
    EXPECT_EQ(outcome(nest(1000, "1") + "]"),
              "The document root must not be followed by other values. at offset 2001");
    // 1000 opening and 999 closing brackets fill offsets 0 to 1998. The brace at 1999 meets an
    // array that is still open, so even far below the limit the reader has to remember which kind
    // of container it is in.
    EXPECT_EQ(outcome(std::string(1000, '[') + std::string(999, ']') + "}"),
              "Missing a comma or ']' after an array element. at offset 1999");
}


// --- Scans that look at eight bytes at once ---

TEST(PackJsonTest, ScansStopAtTheEndOfEveryStringAndNumber) {
    // Lengths around the eight-byte steps, in the middle of a text and at
    // its very end, where fewer than eight bytes are left.
    for (std::size_t n = 0; n <= 20; ++n) {
        std::string letters;
        // Letters that differ from place to place show a shifted or repeated step, which a run of
        // one letter would hide.
        for (std::size_t k = 0; k < n; ++k) letters += static_cast<char>('a' + k % 26);
        auto document = parse_json("\"" + letters + "\"");
        ASSERT_TRUE(document.ok()) << n;
        EXPECT_EQ(document->root().text(), letters);
        EXPECT_TRUE(document->root().is_plain_text());

        // One to 21 digits. From n = 19 on there are 20 or more, beyond what an unsigned 64-bit
        // integer holds, so the runs also cross from integer to floating point. The text must stay
        // whole either way.
        std::string digits = "9" + std::string(n, '8');
        for (const std::string& number : {digits, "-" + digits, digits + ".5", "0." + digits, digits + "e1"}) {
            document = parse_json(number);
            ASSERT_TRUE(document.ok()) << number;
            EXPECT_EQ(document->root().text(), number);
            // The same number again, now with a comma and a string behind it, so that a scan which
            // reads too far would pick up bytes that are not its own.
            document = parse_json("[" + number + ",\"" + letters + "\"]");
            ASSERT_TRUE(document.ok()) << number;
            EXPECT_EQ((*document->root().elements().begin()).text(), number);
        }
    }
}

TEST(PackJsonTest, EveryKindOfByteIsFoundAtEveryPlaceInAString) {
    struct Piece {
        std::string json;     // as written in the string
        std::string decoded;  // as read
        // False as soon as the string has an escape, a byte outside ASCII or a DEL, even if
        // everything else in it is plain.
        bool plain;
    };
    const Piece pieces[] = {
        {"~", "~", true},
        {" ", " ", true},
        {"\\n", "\n", false},
        {"\\\"", "\"", false},
        {"\\\\", "\\", false},
        {"\xC3\xA9", "\xC3\xA9", false},
        {"\x7F", "\x7F", false},  // DEL is fine in JSON, but not plain text
    };
    // Places 0 to 17 cover each position within an eight-byte step, over two full steps and into a
    // third.
    for (std::size_t at = 0; at <= 17; ++at) {
        std::string before(at, 'x');
        for (const auto& piece : pieces) {
            // With nothing behind it the piece sits right before the closing quote; with nine
            // letters behind it at least one more full step follows.
            for (const std::string& after : {std::string(), std::string(9, 'y')}) {
                auto document = parse_json("\"" + before + piece.json + after + "\"");
                ASSERT_TRUE(document.ok()) << at << " " << piece.json;
                EXPECT_EQ(document->root().text(), before + piece.decoded + after);
                EXPECT_EQ(document->root().is_plain_text(), piece.plain) << at << " " << piece.json;
            }
        }
        // The opening quote takes offset 0, so the byte after the x's is at offset at + 1. For the
        // string that is never closed, this is also the end of the text.
        std::string offset = " at offset " + std::to_string(at + 1);
        EXPECT_EQ(outcome("\"" + before + "\t\""), "Unescaped control character in string." + offset);
        EXPECT_EQ(outcome("\"" + before + "\xFFyyyyyyyyy\""), "Invalid encoding in string." + offset);
        EXPECT_EQ(outcome("\"" + before), "Missing a closing quotation mark in string." + offset);
        // The bracket and the quote take two bytes and the escape two more, which puts the lone
        // 0xC3 at at + 4. The offset must count bytes of the text, not of the decoded string,
        // where \n is a single byte.
        EXPECT_EQ(outcome("[\"" + before + "\\n\xC3\"]"), "Invalid encoding in string. at offset " +
                                                              std::to_string(at + 4));
    }
}

// --- Member order ---

// The JSON text of a string with the bytes of `name`.
std::string json_string(const std::string& name) {
    std::string out = "\"";
    // Handles NUL, quote and backslash only. Other control characters would pass through raw and
    // be rejected by the reader, and the bytes must be valid UTF-8, so names have to keep to that.
    for (char c : name) {
        if (c == '\0') out += "\\u0000";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out + "\"";
}

// An object of `names` in this order, each member's value the number of its place.
struct TestObject {
    std::string json;
    std::map<std::string, std::string> last;  // the value of the last member of each name
    std::string members;                      // those, as member_list gives them
};

TestObject test_object(const std::vector<std::string>& names) {
    // For the names b, a, b the text is {"b":0,"a":1,"b":2} and members is "a=1;b=2;". Assigning
    // through the map overwrites earlier values, which is the rule that the last value wins, and
    // std::string compares as unsigned bytes, which is the order the tree uses.
    TestObject object;
    object.json = "{";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) object.json += ",";
        object.json += json_string(names[i]) + ":" + std::to_string(i);
        object.last[names[i]] = std::to_string(i);
    }
    object.json += "}";
    for (const auto& [name, value] : object.last) object.members += name + "=" + value + ";";
    return object;
}

// The whole tree as text: kinds, texts, names, in the order the tree gives.
std::string render(JsonValue value) { return yardstick::render_tree(value, false); }

TEST(PackJsonTest, ObjectsOfAnySizeListTheirMembersByNameWithTheLastValue) {
    // Names that the first eight or sixteen bytes do not tell apart, names
    // with a NUL byte, repeats.
    const std::vector<std::string> pool = {
        "", "a", "ab", std::string("ab\0", 3), std::string("ab\0\0", 4), "b", "10", "9", "from", "to",
        "seconds", "median", "samples", "updated", "confidence", "confidences", "Nordrassil 1",
        "Nordrassil 12", "Nordrassil 2", "abcdefghijklmnop", "abcdefghijklmnopq", "abcdefghijklmnopr",
        "abcdefghijklmnopqrstuvwxyz1", "abcdefghijklmnopqrstuvwxyz0", "\xC3\xA9", "\x7F"};
    // The seed is fixed and the numbers are reduced with %, not with a standard distribution,
    // whose results may differ between libraries.
    std::mt19937 random(2024);
    for (std::size_t size : {0, 1, 2, 3, 5, 8, 9, 16, 17, 40, 300, 5000}) {
        for (int round = 0; round < 4; ++round) {
            std::vector<std::string> names;
            for (std::size_t i = 0; i < size; ++i) {
                // Up to size 40 the names come only from the pool, which has 26, so an object of
                // 40 must repeat some. Larger objects take about half of theirs from twice as many
                // numbered names as they have members: k0 to k9999 for 5000.
                if (size > 40 && random() % 2) names.push_back("k" + std::to_string(random() % (size * 2)));
                else names.push_back(pool[random() % pool.size()]);
            }
            TestObject object = test_object(names);
            auto document = parse_json(object.json);
            ASSERT_TRUE(document.ok()) << object.json;
            JsonValue root = document->root();
            ASSERT_EQ(member_list(root), object.members) << "size " << size;
            // Listing and lookup are separate paths through the tree, so each name is also looked
            // up by itself.
            for (const auto& [name, value] : object.last) {
                auto found = root.find(name);
                ASSERT_TRUE(found.has_value()) << name;
                EXPECT_EQ(found->text(), value) << name;
            }
            // This name is neither in the pool nor a numbered one, so it must be missing at each
            // size, the empty object included.
            EXPECT_FALSE(root.find("not there").has_value());
        }
    }
}

TEST(PackJsonTest, OpenObjectsKeepTheirNamesWhenALargeObjectInsideThemCloses) {
    // The reader renews the room of the open objects' names after an object
    // of many names (more than 256 KiB of them) closes: the objects still
    // open around it, at several depths, and those read after it must still
    // be sorted by their own names.
    std::mt19937 random(7);
    // The generator is captured by reference, so the second large object goes on from where the
    // first stopped and gets other names.
    auto large_object = [&random](std::size_t size) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < size; ++i) names.push_back("k" + std::to_string(random() % (size * 2)));
        return test_object(names).json;
    };
    // Each object around a large one has a member before it and one after it, such as q and c, so
    // its names are gathered on both sides of the large object's close. Member z is read after
    // both. The text is built once and given to both readers, so the order in which the two large
    // objects are made does not matter.
    const std::string text = R"({"m":1,"b":{"q":2,"big":)" + large_object(20000) + R"(,"c":3},"a":[{"y":4,"big":)" +
                             large_object(30000) + R"(,"x":5}],"z":{"t":6,"s":7}})";
    // An independent reading of the same text, rendered in the same form. Its objects are too
    // large for a hand-written answer.
    auto expected = yardstick::rapidjson_tree(text);
    ASSERT_TRUE(expected.has_value());
    auto document = parse_json(text);
    ASSERT_TRUE(document.ok()) << document.error().message();
    EXPECT_EQ(render(document->root()), *expected);
    // The text has the order m, b, a, z, so the root must have been sorted after the large objects
    // inside it closed.
    EXPECT_EQ(member_list(document->root()), "a=;b=;m=1;z=;");
}

TEST(PackJsonTest, RecordsInARowAreEachSortedByTheirOwnNames) {
    // Records of one kind tend to repeat their names; each must still be
    // read by its own names, also where they differ from the last record's
    // only late in a name, in length, or by a repeat.
    const std::vector<std::vector<std::string>> records = {
        {"from", "to", "seconds", "median"},
        {"from", "to", "seconds", "median"},
        {"from", "to", "seconds", "medians"},
        {"from", "to", "seconds", "median"},
        {"from", "to", "to", "median"},
        {"from", "to", "seconds", "median", "samples"},
        {"a", "b", "c", "d"},
        {"abcdefghijklmnopq1", "abcdefghijklmnopq0"},
        {"abcdefghijklmnopq1", "abcdefghijklmnopq2"},
        {"abcdefghijklmnopq1", "abcdefghijklmnopq0"},
        {"ab", std::string("ab\0", 3)},
        {std::string("ab\0", 3), "ab"},
        {"ab", std::string("ab\0", 3)},
        {"z", "y", "x", "w", "v", "u", "t", "s", "r", "q", "p", "o", "n", "m", "l", "k", "j"},
        {"z", "y", "x", "w", "v", "u", "t", "s", "r", "q", "p", "o", "n", "m", "l", "k"},
        {"z", "y", "x", "w", "v", "u", "t", "s", "r", "q", "p", "o", "n", "m", "l", "k"},
    };
    std::string json = "[";
    std::vector<std::string> expected;
    for (const auto& names : records) {
        TestObject object = test_object(names);
        // The opening bracket makes the size 1, so the first record gets no comma.
        json += (json.size() > 1 ? "," : "") + object.json;
        expected.push_back(object.members);
    }
    auto document = parse_json(json + "]");
    ASSERT_TRUE(document.ok());
    std::size_t i = 0;
    for (JsonValue record : document->root().elements()) EXPECT_EQ(member_list(record), expected[i++]) << i;
}

TEST(PackJsonTest, MembersKeepTheirNestedValuesWhole) {
    // Objects whose members are moved into name order carry their values'
    // contents with them.
    auto document = parse_json(
        R"([{"z":[1,[2,3],{"y":4,"x":[5]}],"a":{"c":{"e":6,"d":7},"b":[]},"m":"8"},)"
        R"({"z":[1],"a":{"c":9,"b":10},"m":{"q":[11,12],"p":13}}])");
    ASSERT_TRUE(document.ok());
    // In the rendered text a digit gives the kind: 2 unsigned integer, 5 string, 6 array, 7
    // object. Quotes hold the text of a scalar, brackets and braces hold the contents, and each
    // element or member ends with a comma. Sorting puts a, m, z in place of z, a, m, and each must
    // bring along its whole value, however many nodes that has.
    EXPECT_EQ(render(document->root()),
              "6[7{a:7{b:6[],c:7{d:2'7',e:2'6',},},m:5'8',z:6[2'1',6[2'2',2'3',],7{x:6[2'5',],y:2'4',},],},"
              "7{a:7{b:2'10',c:2'9',},m:7{p:2'13',q:6[2'11',2'12',],},z:6[2'1',],},]");
}

TEST(PackJsonTest, WhiteSpaceAnywhereReadsAlike) {
    const std::string compact = R"({"b":[1,"x",{"d":true,"c":null}],"a":-2.5e3,"e":{}})";
    std::string spaced;
    for (char c : compact) {
        // No string in the compact text contains one of these six characters, so white space
        // cannot end up inside a string, where it would change the value or be an error.
        if (c == '{' || c == '[' || c == ',' || c == ':' || c == '}' || c == ']') spaced += std::string(" \n\t\r") + c + " \r\n\t";
        else spaced += c;
    }
    auto a = parse_json(compact);
    auto b = parse_json(" " + spaced + "\n");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok()) << b.error().message();
    EXPECT_EQ(render(a->root()), render(b->root()));
    // Comparing with a fixed text as well rules out that both forms were misread in the same way.
    // Here true has kind 1, null has kind 0, and both have an empty text.
    EXPECT_EQ(render(a->root()), "7{a:4'-2.5e3',b:6[2'1',5'x',7{c:0'',d:1'',},],e:7{},}");
}

TEST(PackJsonTest, TruncatedNestingIsAnErrorWithoutOverrunningTheTree) {
    // Opening brackets take one byte each and need no closing one before the
    // text ends: every prefix is read to its error.
    const std::string text = nest(12, R"({"a":[1,{"b":"c"}],"d":{}})");
    // Each prefix lacks at least the last closing bracket, so none can be a complete document; n =
    // 0 is the empty text.
    for (std::size_t n = 0; n < text.size(); ++n) EXPECT_NE(outcome(text.substr(0, n)), "ok") << n;
    EXPECT_EQ(outcome(text), "ok");
}

}  // namespace
}  // namespace qbt::packs
