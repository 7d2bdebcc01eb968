/*
 * Checks how the game folder and the addon inside it are found. candidate_roots lists the folders
 * named by the registry and then fixed places on three drives, and locate_game takes the first
 * whose _forever_ folder holds a WTF folder or a Wow.exe file, unless the caller gives a folder,
 * which is then tested alone. find_addon looks for Quorbit.toc below the game folder.
 * DiscoverySources carries the registry reader and the path mapping, so most tests replace both
 * with fakes over a temporary folder; one test runs the default sources on a Wine prefix laid out
 * on disk.
 */
#include "qbt/discovery.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using platform::RegistryValue;
using testing::TempDir;
using testing::write_file;

// 64-bit Windows keeps the machine-wide keys of 32-bit programs under WOW6432Node. This key's
// folder comes before the plain key's in the candidate list.
const std::u16string kWow64Key = u"SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";
const std::u16string kPlainKey = u"SOFTWARE\\Blizzard Entertainment\\World of Warcraft";


// Discovery sources over a fake registry; Windows paths map into `root`
// ("C:\A\B" -> root/C/A/B) so tests can lay out drives in a temporary folder.
DiscoverySources fake_sources(std::map<std::u16string, RegistryValue> registry, fs::path root) {
    DiscoverySources s;
    // The map is captured by copy because the function outlives this call. A value name other than
    // InstallPath finds nothing, so asking for the wrong name shows up as a missing candidate.
    s.read_registry = [registry](std::u16string_view key, std::u16string_view value) -> std::optional<RegistryValue> {
        if (value != u"InstallPath") return std::nullopt;
        auto it = registry.find(std::u16string(key));
        if (it == registry.end()) return std::nullopt;
        return it->second;
    };
    s.native_path = [root](std::string_view windows_path) {
        std::string p(windows_path);
        for (char& c : p)
            if (c == '\\') c = '/';
        // Drops the colon, since the drive letter becomes a plain folder name. The result has to
        // stay relative: joining a path that starts with a separator would replace root instead of
        // extending it.
        if (p.size() >= 2 && p[1] == ':') p.erase(1, 1);
        return root / p;
    };
    return s;
}

TEST(DiscoveryTest, RegistryTextDecoding) {
    using namespace std::string_view_literals;
    struct Case {
        std::uint32_t type;
        std::u16string_view data;
        std::optional<std::string> text;
    };
    const char16_t lone_high[] = {u'x', char16_t(0xD800), u'y'};
    const char16_t lone_low[] = {char16_t(0xDC00)};
    // The sv suffix keeps the embedded nulls, where a plain literal would end at the first. Nulls
    // at the end are dropped, and those between the strings of a multi-string become newlines:
    // "a\0b\0\0" gives "a\nb". An unpaired surrogate turns into U+FFFD (EF BF BD), while a full
    // pair becomes one four-byte sequence. Types that are not text give no value.
    const Case cases[] = {
        {platform::kRegSz, u"C:\\Games\\World of Warcraft\\_retail_\\", "C:\\Games\\World of Warcraft\\_retail_\\"},
        {platform::kRegExpandSz, u"%ProgramFiles%\\WoW", "%ProgramFiles%\\WoW"},
        {platform::kRegSz, u"C:\\WoW\0\0"sv, "C:\\WoW"},
        {platform::kRegMultiSz, u"a\0b\0\0"sv, "a\nb"},
        {platform::kRegSz, {lone_high, 3}, "x\xEF\xBF\xBDy"},
        {platform::kRegSz, {lone_low, 1}, "\xEF\xBF\xBD"},
        {platform::kRegSz, u"\U0001F600", "\xF0\x9F\x98\x80"},
        {platform::kRegSz, u"caf\u00e9", "caf\xC3\xA9"},
        {4 /* REG_DWORD */, u"ab", std::nullopt},
        {3 /* REG_BINARY */, u"C:\\WoW", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_registry_text(RegistryValue{c.type, std::u16string(c.data)}), c.text) << c.type;
}

TEST(DiscoveryTest, CandidateOrderIsRegistryThenTwelveFixedRoots) {
    DiscoverySources s;
    s.read_registry = [](std::u16string_view key, std::u16string_view) -> std::optional<RegistryValue> {
        // Ends in two separators after unescaping. They are ignored, so the last component is
        // _classic_ and its parent becomes the root. The plain key's value does the same with
        // mixed slashes.
        if (key == kWow64Key) return RegistryValue{platform::kRegSz, u"F:\\Blizzard\\World of Warcraft\\_classic_\\\\"};
        if (key == kPlainKey) return RegistryValue{platform::kRegSz, u"G:\\WoW/_retail_/"};
        return std::nullopt;
    };
    // Passes the text through unchanged, so the expected list can be written as Windows paths.
    s.native_path = [](std::string_view p) { return fs::path(std::string(p)); };
    std::vector<fs::path> expected = {"F:\\Blizzard\\World of Warcraft", "G:\\WoW"};
    for (char d : {'C', 'D', 'E'}) {
        std::string drive(1, d);
        expected.push_back(drive + ":\\Program Files (x86)\\World of Warcraft");
        expected.push_back(drive + ":\\Program Files\\World of Warcraft");
        expected.push_back(drive + ":\\World of Warcraft");
        expected.push_back(drive + ":\\Games\\World of Warcraft");
    }
    EXPECT_EQ(candidate_roots(s), expected);
}

TEST(DiscoveryTest, RegistryPathsWithoutParentsAndUnreadableValues) {
    auto roots_for = [](RegistryValue value) {
        DiscoverySources s;
        s.read_registry = [value](std::u16string_view key, std::u16string_view) -> std::optional<RegistryValue> {
            if (key == kWow64Key) return value;
            return std::nullopt;
        };
        s.native_path = [](std::string_view p) { return fs::path(std::string(p)); };
        auto roots = candidate_roots(s);
        // One registry root plus the 12 fixed ones makes 13. Any other size means that the value
        // added no candidate, and front() would then be a fixed root, so nullopt is returned.
        return roots.size() == 13 ? std::optional<fs::path>(roots.front()) : std::nullopt;
    };
    // The parent of a first-level folder keeps the separator of the drive's root. A path without a
    // parent stands for itself, less a separator at its end, so "D:\" gives "D:" and "WoW" gives
    // "WoW". For a network path the server and share together form the root, so going up stops
    // there.
    EXPECT_EQ(roots_for({platform::kRegSz, u"D:\\WoW"}), fs::path("D:\\"));
    EXPECT_EQ(roots_for({platform::kRegSz, u"D:\\"}), fs::path("D:"));
    EXPECT_EQ(roots_for({platform::kRegSz, u"WoW"}), fs::path("WoW"));
    EXPECT_EQ(roots_for({platform::kRegSz, u"D:WoW"}), fs::path("D:"));
    EXPECT_EQ(roots_for({platform::kRegSz, u"\\\\server\\share\\WoW"}), fs::path("\\\\server\\share\\"));
    EXPECT_EQ(roots_for({platform::kRegSz, u"\\\\server\\share\\"}), fs::path("\\\\server\\share"));
    EXPECT_EQ(roots_for({platform::kRegSz, u"\\\\server\\share\\Games\\WoW"}), fs::path("\\\\server\\share\\Games"));
    EXPECT_EQ(roots_for({platform::kRegSz, u"\\WoW"}), fs::path("\\"));
    EXPECT_EQ(roots_for({4, u"D:\\WoW\\x"}), std::nullopt);
    // Nothing but separators leaves no folder at all; it must not become the current folder.
    EXPECT_EQ(roots_for({platform::kRegSz, u"\\\\"}), std::nullopt);
}

// Makes `dir` an installation of the given kind.
void make_install(const fs::path& dir, std::string_view kind) {
    // "wtf-file" and "exe-dir" make the right names with the wrong types, a file for the folder
    // and a folder for the file, and so must not count as an installation.
    if (kind == "wtf") fs::create_directories(dir / "WTF");
    if (kind == "exe") write_file(dir / "Wow.exe", "MZ");
    if (kind == "wtf-file") write_file(dir / "WTF", "");
    if (kind == "exe-dir") fs::create_directories(dir / "Wow.exe");
    if (kind == "empty") fs::create_directories(dir);
}

TEST(DiscoveryTest, FirstCandidateThatPassesTheInstallTestWins) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> installs;  // windows folder, kind
        std::optional<std::string> expected;                         // windows folder
    };
    // Each row lists its installations out of search order where order matters, so that the
    // expected one wins by rank and not by position in the row.
    const Case cases[] = {
        {"wtf only", {{"C:\\World of Warcraft\\_forever_", "wtf"}}, "C:\\World of Warcraft\\_forever_"},
        {"exe only", {{"C:\\World of Warcraft\\_forever_", "exe"}}, "C:\\World of Warcraft\\_forever_"},
        {"neither", {{"C:\\World of Warcraft\\_forever_", "empty"}}, std::nullopt},
        {"WTF file, Wow.exe folder", {{"C:\\World of Warcraft\\_forever_", "wtf-file"}, {"C:\\Games\\World of Warcraft\\_forever_", "exe-dir"}}, std::nullopt},
        {"registry first", {{"E:\\Games\\World of Warcraft\\_forever_", "wtf"}, {"C:\\Program Files (x86)\\World of Warcraft\\_forever_", "wtf"}, {"R:\\Blizzard\\_forever_", "exe"}, {"S:\\Other\\_forever_", "wtf"}}, "R:\\Blizzard\\_forever_"},
        {"drive C before D", {{"D:\\Program Files (x86)\\World of Warcraft\\_forever_", "wtf"}, {"C:\\Games\\World of Warcraft\\_forever_", "wtf"}}, "C:\\Games\\World of Warcraft\\_forever_"},
        {"order within a drive", {{"D:\\Games\\World of Warcraft\\_forever_", "wtf"}, {"D:\\World of Warcraft\\_forever_", "wtf"}, {"D:\\Program Files\\World of Warcraft\\_forever_", "wtf"}}, "D:\\Program Files\\World of Warcraft\\_forever_"},
        {"x86 first", {{"E:\\Program Files\\World of Warcraft\\_forever_", "wtf"}, {"E:\\Program Files (x86)\\World of Warcraft\\_forever_", "exe"}}, "E:\\Program Files (x86)\\World of Warcraft\\_forever_"},
        {"drive F is never searched", {{"F:\\World of Warcraft\\_forever_", "wtf"}}, std::nullopt},
        {"install without _forever_", {{"C:\\World of Warcraft", "wtf"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        // These values give the roots R:\Blizzard and S:\Other, to which the search adds
        // _forever_. They are present in every row, but just the "registry first" row creates
        // folders there, so the others also show that roots which do not exist are passed over.
        auto s = fake_sources({{kWow64Key, {platform::kRegSz, u"R:\\Blizzard\\_classic_\\"}},
                               {kPlainKey, {platform::kRegSz, u"S:\\Other\\_retail_"}}},
                              tmp.path());
        // Uses the same mapping as the search, so the folders land where locate_game looks for
        // them.
        for (const auto& [folder, kind] : c.installs) make_install(s.native_path(folder), kind);
        auto found = locate_game(std::nullopt, s);
        if (c.expected) {
            // Ends the test on a miss, since found is dereferenced next.
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->game_dir, s.native_path(*c.expected)) << c.name;
        } else {
            EXPECT_FALSE(found) << c.name;
        }
    }
}

TEST(DiscoveryTest, WowDirIsTestedAsGivenAndNeverSearchedPast) {
    TempDir tmp;
    auto s = fake_sources({}, tmp.path());
    // A valid installation in a fixed place, there to show that the search is not used as a
    // fallback when a given folder fails.
    make_install(s.native_path("C:\\World of Warcraft\\_forever_"), "wtf");
    fs::path common = s.native_path("C:\\World of Warcraft");

    // The common folder itself holds no WTF or Wow.exe: nothing is appended to it.
    EXPECT_FALSE(locate_game(common, s));
    // The search would find an installation, but a given folder decides alone.
    EXPECT_FALSE(locate_game(tmp / "elsewhere", s));
    auto found = locate_game(common / "_forever_", s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->game_dir, common / "_forever_");
    // Any folder that passes the test is accepted, whatever its name.
    make_install(tmp / "my game", "exe");
    EXPECT_TRUE(locate_game(tmp / "my game", s));
}

// The default sources under Wine: the prefix's registry names the install,
// its drive C is the prefix's drive_c as Wine links it.
TEST(DiscoveryTest, DefaultSourcesFollowTheWinePrefixsRegistry) {
    TempDir prefix;
    testing::ScopedEnv env("WINEPREFIX", prefix.path().string());
    fs::create_directories(prefix / "dosdevices");
    // The relative target is resolved from dosdevices, so it leads to drive_c beside it. The link
    // may be made first; make_install creates the target on the next line.
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    make_install(prefix / "drive_c" / "Blizzard" / "WoW" / "_forever_", "wtf");
    // Replaces the whole registry file at each call. Backslashes are doubled in this format, so
    // callers pass raw strings with both. The headings differ in letter case from kWow64Key and
    // kPlainKey, so the keys have to be matched without regard to case.
    auto write_registry = [&](std::string_view wow64_path, std::string_view plain_path) {
        write_file(prefix / "system.reg",
                   "WINE REGISTRY Version 2\n"
                   "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1797566232\n"
                   "\"InstallPath\"=\"" + std::string(wow64_path) + "\"\n"
                   "[Software\\\\Blizzard Entertainment\\\\World of Warcraft] 1797566232\n"
                   "\"InstallPath\"=\"" + std::string(plain_path) + "\"\n");
    };
    // Paths are expected through the dosdevices link, not resolved to drive_c.
    const fs::path drive_c = prefix / "dosdevices" / "c:";

    write_registry(R"(C:\\Blizzard\\WoW\\_retail_\\)", R"(C:\\Other\\_classic_)");
    auto roots = candidate_roots();
    // Two registry roots and 12 fixed ones; the indexing below needs the size to hold.
    ASSERT_EQ(roots.size(), 14u);
    EXPECT_EQ(roots[0], drive_c / "Blizzard/WoW");
    EXPECT_EQ(roots[1], drive_c / "Other");
    auto found = locate_game(std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->game_dir, drive_c / "Blizzard/WoW/_forever_");

    // A relative or drive-relative install folder adds no candidate.
    write_registry(R"(Blizzard\\WoW\\_retail_)", R"(C:Blizzard\\WoW\\_retail_)");
    // Down from 14 because both registry values are dropped, which also shows that the file is
    // read again on each call. The installation is still on disk, but Blizzard\WoW is not one of
    // the fixed places, so nothing is found.
    EXPECT_EQ(candidate_roots().size(), 12u);
    EXPECT_FALSE(locate_game(std::nullopt));
}

TEST(DiscoveryTest, AddonNeedsARegularQuorbitToc) {
    TempDir tmp;
    fs::path addon = tmp / "Interface" / "AddOns" / "Quorbit";
    EXPECT_FALSE(find_addon(tmp.path()));
    // Also creates the addon folder, which the later steps rely on.
    fs::create_directories(addon / "Quorbit.toc");
    EXPECT_FALSE(find_addon(tmp.path())) << "a folder named Quorbit.toc";
    fs::remove(addon / "Quorbit.toc");
    write_file(tmp / "real.toc", "");
    fs::create_symlink(tmp / "real.toc", addon / "Quorbit.toc");
    // The result is the addon's folder, not the path of the .toc file.
    EXPECT_EQ(find_addon(tmp.path()), addon) << "a link to a file counts";
    fs::remove(tmp / "real.toc");
    EXPECT_FALSE(find_addon(tmp.path())) << "a dangling link";
    // Removes the link itself. If it stayed, opening the name for writing would follow it and
    // recreate real.toc, and the last check would see a link again, not a regular file.
    fs::remove(addon / "Quorbit.toc");
    write_file(addon / "Quorbit.toc", "");
    EXPECT_EQ(find_addon(tmp.path()), addon) << "an empty file counts";
}

}  // namespace
}  // namespace qbt
