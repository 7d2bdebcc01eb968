// Reading HKEY_LOCAL_MACHINE from a Wine prefix's system.reg. The fixture's
// lines are those Wine 8 wrote for the same values (see
// src/platform/wine_registry_posix.cpp for the format).
#include "platform/wine_registry_posix.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qbt::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using qbt::testing::ScopedEnv;
using qbt::testing::TempDir;
using qbt::testing::write_file;

// A value as readable text, so that a failure shows both sides.
std::string describe(const std::optional<RegistryValue>& value) {
    if (!value) return "nothing";
    std::string text = "type " + std::to_string(value->type) + " \"";
    for (char16_t unit : value->data) {
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\') {
            text += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%04x", static_cast<unsigned>(unit));
            text += escaped;
        }
    }
    return text + "\"";
}

RegistryValue sz(std::u16string data) { return {kRegSz, std::move(data)}; }

// Every kind of entry, with a few broken ones among them. Wine writes the
// DEL character (0x7F) as it is; the last line has no line feed.
const std::string kSystemReg = R"reg(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\Machine

#arch=win64

[Software\\Blizzard Entertainment\\World of Warcraft] 1797566232
#time=1dd8ea3dc7b3b4c
"InstallPath"="C:\\Games\\World of Warcraft\\_classic_\\"

[Software\\QbtProbe] 1797566237
#time=1dd8ea3dff80d4a
@="default"
"Bin"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\
  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f,\
  30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,3e,3f
"BrokenHex"=hex:01,\
"AfterBrokenHex"="ok"
"Case"="stored as Case"
"Cut"="C:\\Games\\cut off
"AfterCut"="ok"
"Dword"=dword:12345678
"Empty"=""
"Expand"=str(2):"%ProgramFiles%\\WoW"
"EmptyMulti"=str(7):""
"Multi"=str(7):"one\0two\0three\0"
"Name \"q\" \\x"="v"
"NonAscii"="caf\xe9 \x2603 \xd834\xdd1e end"
"Padded"="\x00e9ab \x26031 \0017\378"
"Controls"="\1\2\a\b\t\n\v\f\r\e\37)reg" "\x7f" R"reg(\x80\xff"
"Quotes"="say \"hi\" \\\\ end"
"Qword"=hex(b):01,00,00,00,00,00,00,00
"OddSz"=hex(1):41,00,42
"ZeroSz"=hex(1):
"BigType"=hex(12345678):01,02

[Software\\QbtProbe\\D\xe9j\xe0] 1797566237
#time=1dd8ea3dfe94242
"X"="y"

[Software\\QbtProbe\\br\]ack"et=x] 1797566256
#time=1dd8ea3eb08c10c
"eq=na\"me"="z"

[Software\\Wow6432Node\\Classes] 1797566229
#time=1dd8ea3db18f4d8
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\
  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00

[Software\\Broken 1797566237
"InstallPath"="C:\\under a broken key line"

[Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft] 1797566232
#time=1dd8ea3dc7b3b4c
"InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\_forever_\\"
"Last"="no line feed")reg";

struct Lookup {
    std::u16string key;
    std::u16string value_name;
    std::optional<RegistryValue> expected;
};

std::u16string bytes_0_to_63() {
    std::u16string units;
    for (char16_t i = 0; i < 64; i += 2) units.push_back(static_cast<char16_t>(i | ((i + 1) << 8)));
    return units;
}

const std::u16string kProbe = u"SOFTWARE\\QbtProbe";

const Lookup kLookups[] = {
    // The two keys discovery reads, in any case of ASCII letters.
    {u"SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft", u"InstallPath",
     sz(u"C:\\Program Files (x86)\\World of Warcraft\\_forever_\\\0"s)},
    {u"SOFTWARE\\Blizzard Entertainment\\World of Warcraft", u"INSTALLPATH",
     sz(u"C:\\Games\\World of Warcraft\\_classic_\\\0"s)},
    // Each type.
    {kProbe, u"", sz(u"default\0"s)},
    {kProbe, u"Empty", sz(u"\0"s)},
    {kProbe, u"Expand", RegistryValue{kRegExpandSz, u"%ProgramFiles%\\WoW\0"s}},
    {kProbe, u"Multi", RegistryValue{kRegMultiSz, u"one\0two\0three\0\0"s}},
    {kProbe, u"EmptyMulti", RegistryValue{kRegMultiSz, u"\0"s}},
    {kProbe, u"Dword", RegistryValue{4, u"\x5678\x1234"}},
    {kProbe, u"Qword", RegistryValue{11, u"\x0001\0\0\0"s}},
    {kProbe, u"Bin", RegistryValue{3, bytes_0_to_63()}},
    {kProbe, u"OddSz", sz(u"A")},
    {kProbe, u"ZeroSz", sz(u"")},
    {kProbe, u"BigType", RegistryValue{0x12345678, u"\x0201"}},
    // Escapes and text beyond ASCII.
    {kProbe, u"Name \"q\" \\x", sz(u"v\0"s)},
    {kProbe, u"Quotes", sz(u"say \"hi\" \\\\ end\0"s)},
    {kProbe, u"NonAscii", sz(u"caf\u00e9 \u2603 \U0001D11E end\0"s)},
    {kProbe, u"Padded", sz(u"\u00e9ab \u26031 \x01" u"7\x1f" u"8\0"s)},
    {kProbe, u"Controls", sz(u"\x01\x02\a\b\t\n\v\f\r\x1b\x1f\x7f\x80\xff\0"s)},
    {kProbe, u"cASE", sz(u"stored as Case\0"s)},
    {u"software\\qbtprobe\\D\u00e9j\u00e0", u"x", sz(u"y\0"s)},
    {u"Software\\QbtProbe\\br]ack\"et=x", u"eq=na\"me", sz(u"z\0"s)},
    // Missing keys and values: a key's name is compared whole, a value
    // belongs to its own key alone.
    {u"SOFTWARE\\Nothing", u"InstallPath", std::nullopt},
    {u"SOFTWARE\\Qbt", u"Case", std::nullopt},
    {kProbe, u"Nothing", std::nullopt},
    {kProbe, u"X", std::nullopt},
    // Broken entries hide only themselves; values under a broken key line
    // belong to no key; a line cut off by the end of the file does not count.
    {kProbe, u"BrokenHex", std::nullopt},
    {kProbe, u"AfterBrokenHex", sz(u"ok\0"s)},
    {kProbe, u"Cut", std::nullopt},
    {kProbe, u"AfterCut", sz(u"ok\0"s)},
    {u"Software\\QbtProbe\\br]ack\"et=x", u"InstallPath", std::nullopt},
    // A link's own value is not one of the key Windows shows.
    {u"Software\\Wow6432Node\\Classes", u"SymbolicLinkValue", std::nullopt},
    {u"SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft", u"Last", std::nullopt},
};

std::string name_of(const Lookup& lookup) {
    return describe(RegistryValue{0, lookup.key}) + " " + describe(RegistryValue{0, lookup.value_name});
}

TEST(WineRegistryTest, ReadsEachKindOfValueFromThePrefixsSystemReg) {
    TempDir prefix;
    write_file(prefix / "system.reg", kSystemReg);
    ScopedEnv env("WINEPREFIX", prefix.path().string());
    for (const auto& lookup : kLookups)
        EXPECT_EQ(describe(read_hklm_value(lookup.key, lookup.value_name)), describe(lookup.expected))
            << name_of(lookup);
}

// A file being written or cut short may end anywhere: each of its prefixes
// gives the whole value or nothing, never a part of it or another one.
TEST(WineRegistryTest, EveryCutOfTheFileGivesTheValueOrNothing) {
    for (std::size_t size = 0; size < kSystemReg.size(); ++size) {
        std::string_view cut = std::string_view(kSystemReg).substr(0, size);
        for (const auto& lookup : kLookups) {
            std::string found = describe(find_wine_registry_value(cut, lookup.key, lookup.value_name));
            if (found != "nothing") {
                ASSERT_EQ(found, describe(lookup.expected)) << name_of(lookup) << ", cut at " << size;
            }
        }
    }
}

TEST(WineRegistryTest, AMalformedLineHidesOnlyItsOwnValue) {
    const std::string_view broken_values[] = {
        R"("Bad"="unterminated)",
        R"("Bad"="a\qb")",                // an escape Wine never writes
        R"("Bad"="ends in an escape\")",
        R"("Bad"="\x")",
        "\"Bad\"=\"caf\xC3\xA9\"",        // Wine escapes every byte beyond ASCII
        "\"Bad\"=\"tab\there\"",          // and every control character
        R"("Bad"="abc" junk)",
        R"("Bad"=str(1):"abc")",
        R"("Bad"=str(2):abc)",
        R"("Bad"=dword:1234567)",
        R"("Bad"=dword:123456789)",
        R"("Bad"=dword:)",
        R"("Bad"=hex:1)",
        R"("Bad"=hex:01,)",
        R"("Bad"=hex:01 02)",
        R"("Bad"=hex:01,\)",              // cut off: the next line does not continue it
        R"("Bad"=hex(123456789):01)",
        R"("Bad"=hex():01)",
        R"("Bad"=hex(1)01)",
        R"("Bad"=text)",
        R"("Bad"=)",
        R"("Bad")",
    };
    for (std::string_view line : broken_values) {
        std::string text = "WINE REGISTRY Version 2\n[Software\\\\K] 1\n\"Before\"=\"b\"\n" + std::string(line) +
                           "\n\"After\"=\"a\"\n";
        EXPECT_EQ(describe(find_wine_registry_value(text, u"Software\\K", u"Bad")), "nothing") << line;
        EXPECT_EQ(describe(find_wine_registry_value(text, u"Software\\K", u"Before")), describe(sz(u"b\0"s))) << line;
        EXPECT_EQ(describe(find_wine_registry_value(text, u"Software\\K", u"After")), describe(sz(u"a\0"s))) << line;
    }

    // The values under a broken key line would otherwise be taken for the
    // previous key's.
    const std::string_view broken_keys[] = {
        R"([Software\\K)",
        R"([Software\\K] x)",
        R"([Software\\K]1)",
        R"([Software\\K] )",
        R"([Software\\K\q] 1)",
    };
    for (std::string_view line : broken_keys) {
        std::string text = "WINE REGISTRY Version 2\n[Software\\\\K] 1\n\"Before\"=\"b\"\n" + std::string(line) +
                           "\n\"After\"=\"a\"\n";
        EXPECT_EQ(describe(find_wine_registry_value(text, u"Software\\K", u"Before")), describe(sz(u"b\0"s))) << line;
        EXPECT_EQ(describe(find_wine_registry_value(text, u"Software\\K", u"After")), "nothing") << line;
    }
}

TEST(WineRegistryTest, FindsThePrefixAndItsFileOrNothing) {
    TempDir tmp;
    const std::string header = "WINE REGISTRY Version 2\n";
    const std::string key = "[Software\\\\K] 1\n";
    write_file(tmp / "env" / "system.reg", header + key + "\"V\"=\"env\"\n");
    write_file(tmp / "home" / ".wine" / "system.reg", header + key + "\"V\"=\"home\"\n");
    fs::create_directories(tmp / "empty");
    fs::create_directories(tmp / "folder" / "system.reg");
    write_file(tmp / "other" / "system.reg", "WINE REGISTRY Version 1\n" + key + "\"V\"=\"other\"\n");

    struct Case {
        std::string name;
        std::optional<std::string> wineprefix;
        std::optional<std::string> home;
        std::optional<std::u16string> found;
    };
    const std::string home = (tmp / "home").string();
    const Case cases[] = {
        {"WINEPREFIX", (tmp / "env").string(), home, u"env\0"s},
        {"HOME/.wine without WINEPREFIX", std::nullopt, home, u"home\0"s},
        {"a relative WINEPREFIX is not used", "env", home, u"home\0"s},
        {"no system.reg", (tmp / "empty").string(), home, std::nullopt},
        {"system.reg is a folder", (tmp / "folder").string(), home, std::nullopt},
        {"another format", (tmp / "other").string(), home, std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv prefix("WINEPREFIX", c.wineprefix);
        ScopedEnv home_env("HOME", c.home);
        auto found = read_hklm_value(u"Software\\K", u"V");
        EXPECT_EQ(describe(found), c.found ? describe(sz(*c.found)) : "nothing") << c.name;
    }
}

// The limit bounds the memory a reading takes; a larger file is not read at
// all, although the value stands at its start.
TEST(WineRegistryTest, AFileLargerThanTheLimitIsNotRead) {
    TempDir prefix;
    write_file(prefix / "system.reg", "WINE REGISTRY Version 2\n[Software\\\\K] 1\n\"V\"=\"v\"\n");
    ScopedEnv env("WINEPREFIX", prefix.path().string());
    fs::resize_file(prefix / "system.reg", kMaxWineRegistryFileBytes);  // zeros, no disk blocks
    EXPECT_EQ(describe(read_hklm_value(u"Software\\K", u"V")), describe(sz(u"v\0"s)));
    fs::resize_file(prefix / "system.reg", kMaxWineRegistryFileBytes + 1);
    EXPECT_EQ(describe(read_hklm_value(u"Software\\K", u"V")), "nothing");
}

}  // namespace
}  // namespace qbt::platform
