// Finding the game's _forever_ directory and testing that the Quorbit addon
// is installed in it. Everything here only reads.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"
#include "platform/windows_paths.hpp"

namespace qbt {

struct GameInstall {
    std::filesystem::path game_dir;  // the _forever_ directory
};

// Where discovery looks; the defaults are the real registry and the real
// drive mapping, tests substitute their own.
struct DiscoverySources {
    std::function<std::optional<platform::RegistryValue>(std::u16string_view key, std::u16string_view value)>
        read_registry = platform::read_hklm_value;
    std::function<std::filesystem::path(std::string_view windows_path)> native_path =
        platform::native_from_windows;
};

// Whether `dir` holds a `WTF` directory or, failing that, a `Wow.exe` file
// (links followed; any error reading attributes counts as no).
bool is_game_install(const std::filesystem::path& dir);

// The text of a registry "InstallPath" value: REG_SZ and REG_EXPAND_SZ as
// stored, REG_MULTI_SZ with inner NULs as line feeds, trailing NULs dropped,
// invalid UTF-16 replaced by U+FFFD. Nothing for any other type.
std::optional<std::string> decode_registry_text(const platform::RegistryValue& value);

// The candidate roots in the order they are tried: the two registry keys'
// install folders, then the twelve fixed folders on drives C, D and E.
std::vector<std::filesystem::path> candidate_roots(const DiscoverySources& sources = {});

// The game: `wow_dir` itself when given (and it passes the install test),
// else the first candidate root whose `_forever_` passes it. Nothing when no
// installation is detected.
std::optional<GameInstall> locate_game(const std::optional<std::filesystem::path>& wow_dir,
                                       const DiscoverySources& sources = {});

// The Quorbit addon folder (Interface/AddOns/Quorbit) when its `Quorbit.toc`
// is a regular file, links followed; nothing otherwise.
std::optional<std::filesystem::path> find_addon(const std::filesystem::path& game_dir);

}  // namespace qbt
