#include "packs/lua_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "pack_shapes.hpp"
#include "packs/lua_cost.hpp"

namespace qbt::packs {
namespace {

// The Lua text of a JSON text's value at depth 0, or the conversion's error.
std::string convert(const std::string& json) {
    auto document = parse_json(json);
    if (!document.ok()) return "not JSON: " + document.error().message();
    std::string lua;
    auto status = write_lua_value(lua, document->root(), 0);
    return status.ok() ? lua : "error: " + status.error().message();
}

std::string nest(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// `depth` Lua table constructors around `inner`.
std::string braces(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '{') + inner +
           std::string(static_cast<std::size_t>(depth), '}');
}

TEST(LuaWriterTest, ConvertsEachKindOfValue) {
    const std::pair<std::string, std::string> cases[] = {
        // Scalars and arrays on one line; null keeps its place.
        {"[null,true,false,null]", "{nil,true,false,nil}"},
        {"[]", "{}"},
        {"\"\"", "\"\""},
        // Numbers.
        {"[0,-3,1.0,2.50,1e21,0.1,-0,-0.0,1E2,18446744073709551615]",
         "{0,-3,1,2.5,1000000000000000000000,0.1,-0,-0,100,18446744073709552000}"},
        {"[9223372036854775807,9223372036854775808,-9223372036854775808,-9223372036854775809]",
         "{9223372036854775807,9223372036854776000,-9223372036854775808,-9223372036854776000}"},
        {"[1.5e-7,123.456,-2.5e-3,1e-400,0.30000000000000004]",
         "{0.00000015,123.456,-0.0025,0,0.30000000000000004}"},
        // Strings: printable ASCII as it is, '"' and '\' escaped, every other byte as \ddd.
        {R"(["a\tb\"c\\d", "caf\u00e9", "\u0000\u001f\u007f~ /"])",
         R"({"a\009b\"c\\d","caf\195\169","\000\031\127~ /"})"},
        // Objects: one member per line in name byte order; canonical integer names as numbers.
        {R"({"a":1,"9":2,"10":3})", "{\n[10]=3,\n[9]=2,\n[\"a\"]=1,\n}"},
        {R"({"+5":1,"05":2,"-0":3,"9223372036854775808":4,"-9223372036854775808":5,"0":6,"-9223372036854775809":7,"":8,"1.0":9,"-":10})",
         "{\n[\"\"]=8,\n[\"+5\"]=1,\n[\"-\"]=10,\n[\"-0\"]=3,\n[-9223372036854775808]=5,\n"
         "[\"-9223372036854775809\"]=7,\n[0]=6,\n[\"05\"]=2,\n[\"1.0\"]=9,\n[\"9223372036854775808\"]=4,\n}"},
        {R"({"k\"\n\u00e9":{}})", "{\n[\"k\\\"\\010\\195\\169\"]={\n},\n}"},
        {"{}", "{\n}"},
        {"[{},{}]", "{{\n},{\n}}"},
        {R"({"a":[1,{"b":null}],"a":[2]})", "{\n[\"a\"]={2},\n}"},
        // Depth: the pack is at depth 0; values down to depth 8 convert.
        {R"({"a":)" + nest(7, "1") + "}", "{\n[\"a\"]=" + braces(7, "1") + ",\n}"},
        {R"({"a":)" + nest(8, "") + "}", "{\n[\"a\"]=" + braces(8, "") + ",\n}"},
        {R"({"a":)" + nest(8, "1") + "}", "error: pack is nested too deeply"},
        {R"({"a":)" + nest(7, "{\"b\":1}") + "}", "error: pack is nested too deeply"},
        {R"({"a":)" + nest(7, "{}") + "}", "{\n[\"a\"]=" + braces(7, "{\n}") + ",\n}"},
        {nest(9, ""), braces(9, "")},
        {nest(10, ""), "error: pack is nested too deeply"},
        {R"({"a":)" + nest(30, "1") + R"(,"a":2})", "{\n[\"a\"]=2,\n}"},
    };
    for (const auto& [json, lua] : cases) EXPECT_EQ(convert(json), lua) << json;
}

TEST(LuaWriterTest, DepthIsCheckedForEveryValue) {
    auto document = parse_json("[7]");
    JsonValue seven = *document->root().elements().begin();
    for (int depth : {0, 8, 9}) {
        std::string lua;
        auto status = write_lua_value(lua, seven, depth);
        EXPECT_EQ(status.ok() ? lua : status.error().message(), depth <= 8 ? "7" : "pack is nested too deeply");
    }
}

TEST(LuaWriterTest, DoublesAreShortestAndPositional) {
    const std::pair<double, std::string> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {100.0, "100"},
        {1e21, "1000000000000000000000"},
        {1.25e-5, "0.0000125"},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
        {-123456.789, "-123456.789"},
        {1.5, "1.5"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        write_positional_double(out, value);
        EXPECT_EQ(out, text);
    }

    // Any finite double reads back the same from its text, which has no exponent.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        std::string out;
        write_positional_double(out, value);
        double back = 0;
        auto [ptr, ec] = std::from_chars(out.data(), out.data() + out.size(), back,
                                         std::chars_format::fixed);
        ASSERT_TRUE(ec == std::errc{} && ptr == out.data() + out.size()) << out;
        ASSERT_EQ(back, value) << out;
        ASSERT_EQ(std::signbit(back), std::signbit(value)) << out;
    }
}

TEST(LuaWriterTest, NumbersFromTheTextMatchTheirNearestDouble) {
    // Short decimals are written from their own digits; any text must come
    // out as its nearest double would.
    std::mt19937_64 random(777);
    auto digits = [&](int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + random() % 10);
        return d;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        std::string integer = digits(1 + static_cast<int>(random() % 12));
        integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
        text += integer;
        if (random() % 2) text += "." + digits(1 + static_cast<int>(random() % 10));
        if (random() % 2) text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
        std::string json = "[" + text + "]";
        auto document = parse_json(json);
        if (!document.ok()) {  // too large for a double
            ASSERT_FALSE(std::isfinite(std::strtod(text.c_str(), nullptr))) << text;
            continue;
        }
        JsonValue number = *document->root().elements().begin();
        std::string expected = "{";
        if (number.kind() == JsonKind::floating_point) write_positional_double(expected, number.double_value());
        else expected += text;  // an integer
        expected += "}";
        ASSERT_EQ(convert(json), expected) << text;
    }
}


// The Lua string literal of `bytes`, one byte at a time.
std::string reference_literal(const std::string& bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c > 0x7E) {
            char code[5];
            std::snprintf(code, sizeof code, "\\%03d", c);
            out += code;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

TEST(LuaWriterTest, StringsAreEscapedWhereverTheByteIs) {
    // Strings are looked at eight bytes at a time; a byte to escape may be
    // anywhere in a word, or in the last few bytes.
    for (std::size_t length = 0; length <= 20; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (char special : {'"', '\\', '\n', '\x7F', '\x80', '\xFF', '\0', '~', ' '}) {
                std::string bytes(length, 'a');
                if (at < length) bytes[at] = special;
                std::string lua;
                write_lua_string(lua, bytes);
                ASSERT_EQ(lua, reference_literal(bytes)) << length << " " << at << " " << int(special);
            }
        }
    }
    // Names and values read from JSON, plain or not: DEL is escaped too.
    EXPECT_EQ(convert("{\"a\x7F\":\"\x7F\",\"b\":\"\\u007f~\",\"c\":\"plain text 12345678\"}"),
              "{\n[\"a\\127\"]=\"\\127\",\n[\"b\"]=\"\\127~\",\n[\"c\"]=\"plain text 12345678\",\n}");
}

TEST(LuaWriterTest, ArraysOfPlainElementsReadTheSameWithOrWithoutSpace) {
    // Integers below 2^63 and strings without escapes are copied as written;
    // white space, other values and depth are still handled.
    const std::pair<std::string, std::string> cases[] = {
        {R"([1,-2,"a",340282366920938,"b c"])", R"({1,-2,"a",340282366920938,"b c"})"},
        {R"([ 1,2])", "{1,2}"},
        {R"([1 ,2])", "{1,2}"},
        {R"([1, 2])", "{1,2}"},
        {R"([1,2 ])", "{1,2}"},
        {"[\n\"x\"\n]", R"({"x"})"},
        {R"([999999999999999999,-9223372036854775808])", "{999999999999999999,-9223372036854775808}"},
        {R"([1,9223372036854775807])", "{1,9223372036854775807}"},
        {R"([1,9223372036854775808])", "{1,9223372036854776000}"},
        {R"([1,"\u0041","\n"])", R"({1,"A","\010"})"},
        {"[1,\"\xC3\xA9\"]", R"({1,"\195\169"})"},
        {R"([1,2.0,3])", "{1,2,3}"},
        {R"([1,true,null])", "{1,true,nil}"},
        {R"([[1,2],[3]])", "{{1,2},{3}}"},
        {nest(8, "1,2"), braces(8, "1,2")},
        {nest(9, "1,2"), "error: pack is nested too deeply"},
    };
    for (const auto& [json, lua] : cases) EXPECT_EQ(convert(json), lua) << json;
    // The same array deeper than the conversion goes is an error.
    auto document = parse_json("[1,2]");
    std::string lua;
    EXPECT_FALSE(write_lua_value(lua, document->root(), 8).ok());
}

TEST(LuaWriterTest, ShortDecimalsLoseOnlyTrailingZeros) {
    // Decimals of up to 16 characters are written from their own digits; any
    // longer text, or one with an exponent, goes through its double.
    const std::pair<std::string, std::string> cases[] = {
        {"0.0", "0"},
        {"-0.0", "-0"},
        {"-0.000", "-0"},
        {"10.0", "10"},
        {"1.50", "1.5"},
        {"0.001", "0.001"},
        {"123456789012.50", "123456789012.5"},
        {"1234567890123.50", "1234567890123.5"},
        {"12345678901234.5", "12345678901234.5"},
        {"123456789012345.5", "123456789012345.5"},
        {"0.1234567890123456789", "0.12345678901234568"},
        {"1.5e0", "1.5"},
        {"-1.0e1", "-10"},
    };
    for (const auto& [json, lua] : cases) EXPECT_EQ(convert("[" + json + "]"), "{" + lua + "}") << json;
}

// --- Counting while writing; the writer that streams ---

TEST(LuaWriterTest, CountingWhileWritingAgreesWithTheMeasure) {
    // 120 lists of two: list items wait in registers 50 at a time.
    std::string lists = "[";
    for (int i = 0; i < 120; ++i) lists += (i ? ",[" : "[") + std::to_string(i) + ",[" + std::to_string(i) + "]]";
    lists += "]";
    std::string members = "{";
    for (int i = 0; i < 60; ++i) members += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":[" + lists + "]";
    members += "}";
    std::string packed = "[";  // 40 KB: copied in one piece
    for (int i = 0; i < 5'000; ++i) packed += (i ? "," : "") + std::to_string(1'000'000 + i);
    packed += "]";
    const std::string cases[] = {
        "7",
        "\"text\"",
        "null",
        "[]",
        "{}",
        "[1,2,3]",
        "[ 1, 2 ]",
        "[1.5,2.50,-0.0,1e300,0.1234567890123456789]",
        "[1,true,null,\"a\\u0000b\"]",
        R"({"a":1,"b":[1,2],"c":{"d":[{"e":null}]},"9":{}})",
        R"([{"a":[[1,{"b":[1]}],{}]},[[[]]]])",
        lists,
        members,
        pack_shapes::crowded_nesting(4),
        packed,
        "[\"" + std::string(10'000, 'x') + "\",1]",
        nest(8, "1,2"),
    };
    for (const std::string& json : cases) {
        SCOPED_TRACE(json.substr(0, 60));
        auto document = parse_json(json);
        ASSERT_TRUE(document.ok()) << document.error().message();
        const LuaCost measured = measure_lua_cost(document->root(), std::numeric_limits<std::uint64_t>::max());
        std::string text;
        Result<CountedValue> counted = Error("not written");
        {
            LuaTextWriter writer(text);
            counted = writer.counted_value(document->root(), 0, std::numeric_limits<std::uint64_t>::max(),
                                           std::numeric_limits<std::size_t>::max() / 2);
        }
        ASSERT_TRUE(counted.ok()) << counted.error().message();
        EXPECT_TRUE(counted->whole);
        EXPECT_EQ(counted->cost.constants, measured.constants);
        EXPECT_EQ(counted->cost.registers, measured.registers);
        EXPECT_TRUE(text == convert(json)) << "the same text as write_lua_value";
    }
}

TEST(LuaWriterTest, CountingStopsBeforeAMemberPastALimit) {
    std::string records = "[";
    for (int i = 0; i < 100; ++i) records += i ? ",{\"a\":1}" : "{\"a\":1}";
    records += "]";
    auto document = parse_json(records);
    const LuaCost whole = measure_lua_cost(document->root(), 1'000'000);
    struct Case {
        std::uint64_t constants;
        std::size_t bytes;
        bool written_whole;
    };
    const Case cases[] = {
        {1'000, 10'000, true},
        {10, 10'000, false},  // stops once more than 10 constants are counted
        {1'000, 50, false},   // stops once the text has passed 50 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.constants) + " constants, " + std::to_string(c.bytes) + " bytes");
        std::string text;
        Result<CountedValue> counted = Error("not written");
        {
            LuaTextWriter writer(text);
            counted = writer.counted_value(document->root(), 0, c.constants, c.bytes);
        }
        ASSERT_TRUE(counted.ok());
        EXPECT_EQ(counted->whole, c.written_whole);
        EXPECT_LE(text.size(), c.bytes + 16) << "past the limit by a piece of one record at most";
        if (c.written_whole) {
            EXPECT_EQ(counted->cost.constants, whole.constants);
        } else {
            EXPECT_LT(counted->cost.constants, whole.constants);
            if (c.constants == 10) {
                EXPECT_GT(counted->cost.constants, 10u);
            }
        }
    }
}

TEST(LuaWriterTest, CountingStopsBeforeALongPiece) {
    // A counting walk keeps its text: strings and lists of more than 64 KiB
    // stop it, written whole only once measured.
    std::string ones = "1";  // 70 KB of a list copied as it is
    for (int i = 1; i < 35'000; ++i) ones += ",1";
    const std::string cases[] = {
        "[1, \"" + std::string(20'000, 'x') + "\"]",  // four bytes of room per byte
        "{\"" + std::string(20'000, 'k') + "\":1}",
        "[[1,[" + ones + "]]]",
    };
    for (const std::string& json : cases) {
        auto document = parse_json(json);
        ASSERT_TRUE(document.ok());
        std::string text;
        Result<CountedValue> counted = Error("not written");
        {
            LuaTextWriter writer(text);
            counted = writer.counted_value(document->root(), 0, 1'000'000, 1'000'000);
        }
        ASSERT_TRUE(counted.ok());
        EXPECT_FALSE(counted->whole) << json.substr(0, 20);
        EXPECT_LT(text.size(), 16u);
    }
}

// Keeps what it is given.
class StringSink : public LuaTextSink {
public:
    Status write(std::string_view bytes) override {
        text += bytes;
        ++writes;
        return success();
    }
    std::string text;
    int writes = 0;
};

TEST(LuaWriterTest, HeldTextStaysUntilReleasedAndCanBeCutBack) {
    StringSink sink;
    LuaTextWriter writer(sink, 1);  // raised to the writer's least buffer
    writer.raw(std::string(100'000, 'a'));
    const std::uint64_t mark = writer.hold();
    EXPECT_EQ(mark, 100'000u);
    // More than a buffer's worth while held: the buffer grows, and none of
    // it reaches the sink.
    writer.raw(std::string(300'000, 'b'));
    EXPECT_GT(sink.writes, 0);
    EXPECT_EQ(sink.text.find('b'), std::string::npos);
    EXPECT_EQ(writer.position(), 400'000u);
    EXPECT_EQ(writer.text_since(mark + 299'990), "bbbbbbbbbb");
    writer.cut_back(mark + 10);
    writer.release();
    writer.raw("end");
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_TRUE(sink.text == std::string(100'000, 'a') + "bbbbbbbbbbend");
}

}  // namespace
}  // namespace qbt::packs
