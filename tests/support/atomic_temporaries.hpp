// The temporary files that atomic replacements leave in a folder when they
// are killed before they finish.
#pragma once

#include <filesystem>
#include <set>

namespace qbt::testing {

// The entries of `dir` named like the temporary file of an atomic
// replacement: ".qbt-" ... ".tmp". Empty when `dir` is no folder.
inline std::set<std::filesystem::path> atomic_temporaries(const std::filesystem::path& dir) {
    std::set<std::filesystem::path> out;
    if (!std::filesystem::is_directory(dir)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".qbt-") && name.ends_with(".tmp")) out.insert(entry.path());
    }
    return out;
}

}  // namespace qbt::testing
