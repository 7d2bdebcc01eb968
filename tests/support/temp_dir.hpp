// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace qbt::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating missing folders first.
void write_file(const std::filesystem::path& path, std::string_view content);

// Sets a file's last write to `when`, nanoseconds kept. Throws when the
// file system refuses.
void set_modified(const std::filesystem::path& path, std::chrono::system_clock::time_point when);

// The whole content of a file; empty if it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace qbt::testing
