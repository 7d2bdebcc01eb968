// Windows paths as paths in the Wine prefix.
#include "platform/windows_paths.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qbt::platform {
namespace {

namespace fs = std::filesystem;
using qbt::testing::ScopedEnv;
using qbt::testing::TempDir;

TEST(PlatformWindowsPathsTest, OnlyPathsFromADrivesRootNameAPlace) {
    TempDir prefix;
    ScopedEnv env("WINEPREFIX", prefix.path().string());
    const fs::path drives = prefix / "dosdevices";
    const std::pair<std::string_view, fs::path> cases[] = {
        {"C:\\Games\\World of Warcraft", drives / "c:" / "Games" / "World of Warcraft"},
        {"d:/Games/WoW", drives / "d:" / "Games" / "WoW"},
        {"E:\\", drives / "e:/"},
        {"E:", drives / "e:"},
        // A current folder this program does not share with the game would
        // decide where these are: they name nothing.
        {"Games\\WoW", {}},
        {"C:Games\\WoW", {}},
        {"\\Games\\WoW", {}},
        {"\\\\server\\share\\WoW", {}},
        {"", {}},
        {"1:\\Games", {}},
        {":\\Games", {}},
    };
    for (const auto& [windows_path, native] : cases) EXPECT_EQ(native_from_windows(windows_path), native) << windows_path;
}

}  // namespace
}  // namespace qbt::platform
