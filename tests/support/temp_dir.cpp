/*
 * Gives tests a folder of their own that vanishes with its TempDir, and helpers to write, read and
 * date files. Failures to create, write or date something throw, while reading and cleaning up
 * stay silent.
 */
#include "support/temp_dir.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#endif

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qbt::testing {

// A new folder under the system's temporary folder (TMPDIR or /tmp, only
// its owner may enter it; on Windows TMP or TEMP), named at random so that
// tests running side by side never share one.
TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory() returns false when the name is already taken, and the loop then draws
    // another; path_ stays empty until a folder was really made.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        std::ostringstream name;
        name << "qbt-test-" << std::hex << random();
        if (std::filesystem::create_directory(base / name.str())) path_ = base / name.str();
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder in " + base.string());
#else
    // mkdtemp() overwrites the six X's in place with the name it chose, so it needs a writable
    // string.
    std::string templ = (base / "qbt-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base.string());
    path_ = templ;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a file that cannot be removed; the folder then stays
    // behind.
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line feeds as they are on Windows, so files hold exactly the given bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void set_modified(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
#ifdef _WIN32
    // 100-ns intervals since 1601-01-01.
    const std::uint64_t ticks = static_cast<std::uint64_t>(ns / 100 + 116'444'736'000'000'000LL);
    // FILETIME splits the 64-bit count into its low and high 32 bits.
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // The backup flag is what lets CreateFileW open folders as well as files.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool set = file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, nullptr, &time);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!set) throw std::runtime_error("cannot set the time of " + path.string());
#else
    // The access time stays untouched; 1.5 s after the epoch becomes {1, 500000000}.
    timespec times[2] = {{0, UTIME_OMIT}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time of " + path.string());
#endif
}

// A file that cannot be opened gives empty text, which is why SyncServer reports no uploads for an
// endpoint without a file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

}  // namespace qbt::testing
