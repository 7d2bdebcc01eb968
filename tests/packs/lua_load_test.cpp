// Every Shared.lua the program writes loads in the game's Lua (5.1), in
// LuaJIT and in Lua 5.4, and gives the pack's data: packs whose text fits
// one Lua function keep the one-assignment text; larger ones, by constants
// or by registers, are built by several functions. Each generated pack is
// loaded by all three interpreters and its table compared with the pack
// read by RapidJSON.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <cstdio>
#include <iterator>
#include <vector>

#include "pack_generator.hpp"
#include "pack_shapes.hpp"
#include "packs/lua_cost.hpp"
#include "packs/lua_writer.hpp"
#include "packs/pack_check.hpp"
#include "packs/shared_files.hpp"
#include "support/find_program.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qbt::packs {
namespace {

std::string number_text(double v) {
    if (v == 0) return "n:0";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string("n:") + text;
}

std::string string_text(std::string_view s) { return "s" + std::to_string(s.size()) + ":" + std::string(s); }

// The name as Lua's key: an integer for the canonical decimal text of a
// signed 64-bit integer, else the text.
std::string key_text(std::string_view name) {
    long long value = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    bool canonical = ec == std::errc() && end == name.data() + name.size() && std::to_string(value) == name;
    return canonical ? number_text(static_cast<double>(value)) : string_text(name);
}

// The canonical line canonical.lua prints for the table a pack becomes.
std::string canonical(const rapidjson::Value& v) {
    if (v.IsBool()) return v.GetBool() ? "b:true" : "b:false";
    if (v.IsNumber()) return number_text(v.GetDouble());
    if (v.IsString()) return string_text({v.GetString(), v.GetStringLength()});
    // The values at 1, 2, 3, ... up to the first missing index, in order;
    // "|"; then the other entries, sorted.
    std::string list;
    std::vector<std::string> others;
    if (v.IsArray()) {
        bool listing = true;
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            if (v[i].IsNull()) {
                listing = false;
                continue;
            }
            if (listing) list += canonical(v[i]) + ";";
            else others.push_back(number_text(i + 1.0) + "=>" + canonical(v[i]) + ";");
        }
    } else {
        // A name given twice keeps its last value, as the pack reader does.
        std::map<std::string, const rapidjson::Value*> last;
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m)
            last[key_text({m->name.GetString(), m->name.GetStringLength()})] = &m->value;
        std::int64_t next = 1;
        while (true) {
            auto at = last.find(number_text(static_cast<double>(next)));
            if (at == last.end() || at->second->IsNull()) break;
            list += canonical(*at->second) + ";";
            last.erase(at);
            ++next;
        }
        for (const auto& [key, value] : last)
            if (!value->IsNull()) others.push_back(key + "=>" + canonical(*value) + ";");
    }
    std::sort(others.begin(), others.end());
    std::string out = "{" + list + "|";
    for (const auto& e : others) out += e;
    return out + "}";
}

std::string canonical_of_json(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(json.data(), json.size());
    if (doc.HasParseError()) throw std::runtime_error("test pack is not JSON");
    return canonical(doc) + "\n";
}

using namespace pack_shapes;

class LuaLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < std::size(kInterpreters); ++i) {
            interpreters_[i] = testing::find_on_path(kInterpreters[i]).string();
            ASSERT_FALSE(interpreters_[i].empty())
                << kInterpreters[i] << " is not on PATH (scripts/install-deps installs it)";
        }
    }

    // Shared.lua for the pack text.
    std::string shared_lua(const std::string& json) {
        auto pack = read_pack(json, kSharedPackName);
        if (!pack.ok()) throw std::runtime_error(pack.error().one_line());
        auto lua = build_shared_lua(kSharedPackName, pack->version, pack->source, pack->value());
        if (!lua.ok()) throw std::runtime_error(lua.error().one_line());
        return *lua;
    }

    static bool is_one_assignment(const std::string& lua) {
        return lua.find("\nQuorbit_Shared = {\n") != std::string::npos &&
               lua.find("(function(t)") == std::string::npos;
    }

    // Loads `lua` in each interpreter and compares the table with the pack.
    void expect_loads_as(const std::string& lua, const std::string& json) {
        testing::write_file(dir_ / "Shared.lua", lua);
        const std::string expected = canonical_of_json(json);
        testing::ProcessOptions options;
        options.env = testing::clean_env(dir_.path().string());
        options.timeout = std::chrono::seconds(120);
        for (const std::string& interpreter : interpreters_) {
            auto run = testing::run_process(
                {interpreter, QBT_SOURCE_DIR "/tests/packs/canonical.lua", (dir_ / "Shared.lua").string()}, options);
            EXPECT_EQ(run.err, "") << interpreter;
            EXPECT_EQ(run.exit_code, 0) << interpreter;
            EXPECT_TRUE(run.out == expected) << interpreter << " read back a different table ("
                                             << run.out.size() << " bytes against " << expected.size() << ")";
        }
    }

    // The game's Lua, LuaJIT and the current Lua.
    static constexpr const char* kInterpreters[] = {"lua5.1", "luajit", "lua5.4"};
    std::string interpreters_[std::size(kInterpreters)];
    testing::TempDir dir_;
};

TEST_F(LuaLoadTest, PacksJustWithinTheConstantBudgetKeepOneAssignment) {
    // The fixed members and tables take a few constants; the integers fill
    // the rest up to the budget exactly, and one more passes it.
    std::string base = pack_with("\"big\":" + integers(0));
    auto fixed = count_distinct_lua_constants(read_pack(base, kSharedPackName)->value(), kLuaConstantBudget);
    const std::size_t within = kLuaConstantBudget - 1 - fixed;
    for (std::size_t count : {within, within + 1}) {
        SCOPED_TRACE(count);
        std::string json = pack_with("\"big\":" + integers(count));
        std::string lua = shared_lua(json);
        EXPECT_EQ(is_one_assignment(lua), count == within);
        expect_loads_as(lua, json);
    }
}

TEST_F(LuaLoadTest, TablesCountAsConstantsToo) {
    // LuaJIT keeps one template per table constructor: 70,000 equal records
    // have three distinct scalars but would overflow it.
    for (std::size_t count : {std::size_t{100}, kLuaConstantBudget + 10}) {
        SCOPED_TRACE(count);
        std::string json = pack_with("\"records\":" + records(count));
        std::string lua = shared_lua(json);
        EXPECT_EQ(is_one_assignment(lua), count == 100);
        expect_loads_as(lua, json);
    }
}

TEST_F(LuaLoadTest, ManyEqualValuesStayOneAssignment) {
    std::string sevens = "7";
    for (int i = 1; i < 100'000; ++i) sevens += ",7";
    std::string json = pack_with("\"same\":[" + sevens + "]");
    std::string lua = shared_lua(json);
    EXPECT_TRUE(is_one_assignment(lua));
    expect_loads_as(lua, json);
}

TEST_F(LuaLoadTest, CrowdedNestingIsBuiltByStatements) {
    // Four levels take about 200 registers as one expression; five more.
    for (int levels : {3, 5, 7}) {
        SCOPED_TRACE(levels);
        std::string json = pack_with("\"nest\":" + crowded_nesting(levels) + ",\"after\":{\"x\":[1,2]}");
        std::string lua = shared_lua(json);
        EXPECT_EQ(is_one_assignment(lua), levels == 3);
        expect_loads_as(lua, json);
    }
}

TEST_F(LuaLoadTest, SplitLayoutStartsWithTheHeaderAndAnEmptyTable) {
    std::string json = pack_with("\"nest\":" + crowded_nesting(5) + ",\"source\":\"Sample\"");
    std::string lua = shared_lua(json);
    EXPECT_EQ(lua.substr(0, lua.find("\n(function(t)\n")),
              "-- Written by Quorbit Companion from Quorbit's Quorbit_Shared data 1 (Sample).\n"
              "-- Do not edit: the next newer download replaces this file.\n"
              "Quorbit_Shared = {};");
    EXPECT_NE(lua.find("\nt[\"nest\"]={}\ndo local t1=t[\"nest\"]\ndo local s={0,1,2,"), std::string::npos);
    EXPECT_NE(lua.find(",48}\nfor i=1,49 do t1[i]=s[i] end end\n"), std::string::npos);
    EXPECT_NE(lua.find("\nt[\"source\"]=\"Sample\"\n"), std::string::npos);
    EXPECT_TRUE(lua.ends_with("end)(Quorbit_Shared);\n")) << lua.substr(lua.size() - 200);
}

TEST_F(LuaLoadTest, ListsBuiltInChunksKeepTheirTextShort) {
    // Three functions' worth of distinct integers, with nulls among them.
    std::string list = "[null";
    for (int i = 1; i < 150'000; ++i) list += i % 1000 == 0 ? ",null" : "," + std::to_string(1'000'000 + i);
    list += "]";
    std::string json = pack_with("\"big\":" + list);
    std::string lua = shared_lua(json);
    ASSERT_FALSE(is_one_assignment(lua));
    std::string one;
    ASSERT_TRUE(write_lua_value(one, read_pack(json, kSharedPackName)->value(), 0).ok());
    EXPECT_LT(lua.size(), one.size() + one.size() / 50) << "no more than 2% longer than one assignment";
    EXPECT_NE(lua.find("do local s={nil,1000001,"), std::string::npos);
    expect_loads_as(lua, json);
}

TEST_F(LuaLoadTest, ListsWithElementsOfEverySizeLoad) {
    // Elements too large for a function, too many registers for a chunk,
    // large but fitting, small; objects nested around a split member.
    std::string json = pack_with(layout_mix());
    std::string lua = shared_lua(json);
    ASSERT_FALSE(is_one_assignment(lua));
    expect_loads_as(lua, json);
}

TEST_F(LuaLoadTest, SplitLayoutStillRejectsValuesNestedTooDeeply) {
    std::string json = pack_with("\"nest\":" + crowded_nesting(5) + ",\"deep\":[[[[[[[[1]]]]]]]]");
    auto pack = read_pack(json, kSharedPackName);
    ASSERT_TRUE(pack.ok());
    auto lua = build_shared_lua(kSharedPackName, pack->version, pack->source, pack->value());
    ASSERT_FALSE(lua.ok());
    EXPECT_EQ(lua.error().full(), "pack is nested too deeply");
}

// The largest packs: each 16 MiB, loaded and compared whole.
constexpr std::size_t kLargest = 16 * 1024 * 1024;

TEST_F(LuaLoadTest, LargestPackOfTheUsualShapeLoadsAndEqualsThePack) {
    std::string json = bench::generate_pack(kLargest);
    std::string lua = shared_lua(json);
    EXPECT_FALSE(is_one_assignment(lua));
    expect_loads_as(lua, json);
}

TEST_F(LuaLoadTest, LargestPackOfDistinctNumbersLoadsAndEqualsThePack) {
    std::string json = pack_with("\"big\":" + integers(1'500'000, 1'000'000'000));
    ASSERT_LE(json.size(), kLargest);
    std::string lua = shared_lua(json);
    EXPECT_FALSE(is_one_assignment(lua));
    expect_loads_as(lua, json);
}

TEST_F(LuaLoadTest, LargestPackOfSmallTablesLoadsAndEqualsThePack) {
    std::string json = pack_with("\"records\":" + records(kLargest / 16 - 100));
    ASSERT_LE(json.size(), kLargest);
    std::string lua = shared_lua(json);
    EXPECT_FALSE(is_one_assignment(lua));
    expect_loads_as(lua, json);
}

}  // namespace
}  // namespace qbt::packs
