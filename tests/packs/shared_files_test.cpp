#include "packs/shared_files.hpp"

#include <gtest/gtest.h>

#include "packs/pack_check.hpp"
#include "support/find_program.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qbt::packs {
namespace {

// A pack with integer and string keys, every kind of number, escapes,
// non-ASCII text, a repeated name and nesting down to depth 8.
const std::string kPack = R"({"pack":"Quorbit_Shared","version":12,
 "source":"Sample\nfeed \u2014 caf\u00e9",
 "routes":[{"id":7,"from":"Orgrimmar","to":"Undercity","period":240.5,
            "seen":[1700000000,-3,0.25,1e21,-0,18446744073709551615]}],
 "flights":{"12":{"seconds":1.5e2,"name":"Tab\there \"q\" back\\slash"},
            "-4":null,"04":true,"flights":false,"12":{"seconds":2}},
 "deep":[[[[[[[{}]]]]]]]})";

const std::string kSharedLua =
    "-- Written by Quorbit Companion from Quorbit's Quorbit_Shared data 12 (Samplefeed \xE2\x80\x94 caf\xC3\xA9).\n"
    "-- Do not edit: the next newer download replaces this file.\n"
    "Quorbit_Shared = {\n"
    "[\"deep\"]={{{{{{{{\n}}}}}}}},\n"
    "[\"flights\"]={\n"
    "[-4]=nil,\n"
    "[\"04\"]=true,\n"
    "[12]={\n"
    "[\"seconds\"]=2,\n"
    "},\n"
    "[\"flights\"]=false,\n"
    "},\n"
    "[\"pack\"]=\"Quorbit_Shared\",\n"
    "[\"routes\"]={{\n"
    "[\"from\"]=\"Orgrimmar\",\n"
    "[\"id\"]=7,\n"
    "[\"period\"]=240.5,\n"
    "[\"seen\"]={1700000000,-3,0.25,1000000000000000000000,-0,18446744073709552000},\n"
    "[\"to\"]=\"Undercity\",\n"
    "}},\n"
    "[\"source\"]=\"Sample\\010feed \\226\\128\\148 caf\\195\\169\",\n"
    "[\"version\"]=12,\n"
    "}\n";

const std::string kToc =
    "## Interface: 16001\n"
    "## Title: Quorbit - Shared timetables\n"
    "## Notes: When boats, zeppelins and the tram leave and how long flights take, as players found them.\n"
    "## Author: Maelwick\n"
    "## Dependencies: Quorbit\n"
    "## LoadOnDemand: 1\n"
    "## X-Data-Version: 12\n"
    "## X-Generated: Quorbit Companion\n"
    "\n"
    "Shared.lua\n";

TEST(SharedFilesTest, BothFilesHaveTheirExactBytes) {
    auto pack = read_pack(kPack, kSharedPackName);
    ASSERT_TRUE(pack.ok()) << pack.error().one_line();
    auto lua = build_shared_lua(kSharedPackName, pack->version, pack->source, pack->value());
    ASSERT_TRUE(lua.ok()) << lua.error().one_line();
    EXPECT_EQ(*lua, kSharedLua);
    EXPECT_EQ(build_shared_toc(pack->version), kToc);
}

TEST(SharedFilesTest, HeaderShowsAQuestionMarkWithoutASource) {
    auto pack = read_pack(R"({"pack":"Quorbit_Shared","version":3,"source":5})", kSharedPackName);
    ASSERT_TRUE(pack.ok());
    auto lua = build_shared_lua(kSharedPackName, pack->version, pack->source, pack->value());
    ASSERT_TRUE(lua.ok());
    EXPECT_EQ(lua->substr(0, lua->find('\n')),
              "-- Written by Quorbit Companion from Quorbit's Quorbit_Shared data 3 (?).");
}

// --- The text as a Lua interpreter reads it ---

TEST(SharedFilesTest, LuaReadsBackTheData) {
    const std::string lua_program = testing::find_on_path("lua5.1").string();
    ASSERT_FALSE(lua_program.empty()) << "lua5.1 is not on PATH (scripts/install-deps installs it)";

    // A string holding every ASCII character and a sample of longer UTF-8 ones.
    std::string json_all = "\"";
    std::string bytes_all;
    for (int c = 0; c < 0x80; ++c) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        json_all += escape;
        bytes_all += static_cast<char>(c);
    }
    json_all += "\\u0080\\u07ff\\u0800\\uffff\\ud800\\udc00\\udbff\\udfff\"";
    bytes_all += "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    std::string expected_bytes;
    for (unsigned char c : bytes_all) expected_bytes += std::to_string(c) + ",";

    std::string pack_text = kPack;
    pack_text.insert(1, "\"all\":" + json_all + ",");
    auto pack = read_pack(pack_text, kSharedPackName);
    ASSERT_TRUE(pack.ok()) << pack.error().one_line();
    auto lua = build_shared_lua(kSharedPackName, pack->version, pack->source, pack->value());
    ASSERT_TRUE(lua.ok());

    testing::TempDir dir;
    testing::write_file(dir / "Shared.lua", *lua);
    testing::write_file(dir / "show.lua", R"(
dofile(arg[1])
local s = Quorbit_Shared
print(s.version, s.pack, s.source, s.flights[12].seconds, tostring(s.flights[-4]), s.flights["04"],
      s.routes[1].seen[1], s.routes[1].seen[4], s.routes[1].seen[5], s.routes[1].period, s.routes[1].to,
      #s.deep[1][1][1][1][1][1], next(s.deep[1][1][1][1][1][1][1]))
local out = {}
for i = 1, #s.all do out[#out + 1] = string.byte(s.all, i) .. "," end
print(table.concat(out))
)");
    testing::ProcessOptions options;
    options.env = testing::clean_env(dir.path().string());
    auto result = testing::run_process({lua_program, (dir / "show.lua").string(), (dir / "Shared.lua").string()},
                                       options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "12\tQuorbit_Shared\tSample\nfeed \xE2\x80\x94 caf\xC3\xA9\t2\tnil\ttrue\t"
              "1700000000\t1e+21\t-0\t240.5\tUndercity\t1\tnil\n" +
                  expected_bytes + "\n");
}

}  // namespace
}  // namespace qbt::packs
