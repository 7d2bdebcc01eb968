#include "qbt/discovery.hpp"

#include "base/utf8.hpp"
#include "platform/files.hpp"

namespace qbt {
namespace {

const std::u16string_view kRegistryKeys[] = {
    u"SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft",
    u"SOFTWARE\\Blizzard Entertainment\\World of Warcraft",
};

const std::string_view kFixedRootsOnDrive[] = {
    ":\\Program Files (x86)\\World of Warcraft",
    ":\\Program Files\\World of Warcraft",
    ":\\World of Warcraft",
    ":\\Games\\World of Warcraft",
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Length of a path's Windows prefix: a drive ("C:") or a network share
// ("\\server\share"); 0 when there is none.
std::size_t windows_prefix_length(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) return 2;
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return 0;
    std::size_t end = 2;
    for (int part = 0; part < 2; ++part) {  // the server, then the share
        while (end < path.size() && !is_separator(path[end])) ++end;
        if (part == 0 && end < path.size()) ++end;
    }
    return end;
}

// The install folder's parent by Windows path rules ("C:\A\B" -> "C:\A",
// "C:\A" -> "C:\", "C:A" -> "C:", "\\server\share\A" ->
// "\\server\share\"), or the path itself when it has no parent ("C:",
// "C:\", "\\server\share", "A").
std::string windows_parent_or_self(std::string_view path) {
    std::size_t prefix = windows_prefix_length(path);
    std::size_t root_end = prefix < path.size() && is_separator(path[prefix]) ? prefix + 1 : prefix;
    if (root_end == path.size()) return std::string(path);  // a prefix and root alone
    for (std::size_t i = path.size(); i-- > root_end;)
        if (is_separator(path[i])) return std::string(path.substr(0, i));
    // One name after the prefix and root: those are the parent, if there are any.
    return std::string(root_end > 0 ? path.substr(0, root_end) : path);
}

// A folder that maps to no native path (no Wine prefix on Linux, an empty
// registry value) names nothing; it must not become a folder relative to
// wherever the program was started.
void add_root(std::vector<std::filesystem::path>& roots, std::filesystem::path root) {
    if (!root.empty()) roots.push_back(std::move(root));
}

}  // namespace

bool is_game_install(const std::filesystem::path& dir) {
    return platform::is_directory(dir / "WTF") || platform::is_regular_file(dir / "Wow.exe");
}

std::optional<std::string> decode_registry_text(const platform::RegistryValue& value) {
    if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz &&
        value.type != platform::kRegMultiSz)
        return std::nullopt;
    std::u16string_view units = value.data;
    while (!units.empty() && units.back() == u'\0') units.remove_suffix(1);
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        } else if (u == 0 && value.type == platform::kRegMultiSz) {
            u = '\n';
        }
        utf8::append_code_point(text, u);
    }
    return text;
}

std::vector<std::filesystem::path> candidate_roots(const DiscoverySources& sources) {
    std::vector<std::filesystem::path> roots;
    for (std::u16string_view key : kRegistryKeys) {
        auto value = sources.read_registry(key, u"InstallPath");
        if (!value) continue;
        auto text = decode_registry_text(*value);
        if (!text) continue;
        std::string_view path = *text;
        while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
        add_root(roots, sources.native_path(windows_parent_or_self(path)));
    }
    for (char drive : {'C', 'D', 'E'}) {
        for (std::string_view rest : kFixedRootsOnDrive) {
            std::string windows_path(1, drive);
            windows_path += rest;
            add_root(roots, sources.native_path(windows_path));
        }
    }
    return roots;
}

std::optional<GameInstall> locate_game(const std::optional<std::filesystem::path>& wow_dir,
                                       const DiscoverySources& sources) {
    if (wow_dir) {
        if (is_game_install(*wow_dir)) return GameInstall{*wow_dir};
        return std::nullopt;
    }
    for (const auto& root : candidate_roots(sources)) {
        std::filesystem::path dir = root / "_forever_";
        if (is_game_install(dir)) return GameInstall{dir};
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_addon(const std::filesystem::path& game_dir) {
    std::filesystem::path addon = game_dir / "Interface" / "AddOns" / "Quorbit";
    if (platform::is_regular_file(addon / "Quorbit.toc")) return addon;
    return std::nullopt;
}

}  // namespace qbt
