#include "packs/lua_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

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

}  // namespace
}  // namespace qbt::packs
