// Reading files through the POSIX side of the platform layer: entries only
// Linux has here (FIFOs, devices, links to them) are refused without waiting
// for another process.
#include "platform/files.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace qbt::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qbt::testing::TempDir;
using qbt::testing::write_file;

std::string outcome(const Result<ByteBuffer>& read) {
    return read.ok() ? "content \"" + std::string(read->view()) + "\"" : read.error().one_line();
}

TEST(PlatformFilesTest, ReadsRegularFilesOnlyAndNeverWaits) {
    TempDir dir;
    write_file(dir / "plain.txt", "plain");
    write_file(dir / "empty.txt", "");
    fs::create_symlink(dir / "plain.txt", dir / "link-to-plain");
    fs::create_directory(dir / "folder");
    fs::create_symlink("/dev/zero", dir / "link-to-zero");
    qbt::testing::UnwrittenFifo fifo(dir / "fifo");

    const std::string not_regular = "not a regular file";
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "plain.txt", "content \"plain\""},
        {dir / "empty.txt", "content \"\""},
        {dir / "link-to-plain", "content \"plain\""},
        {dir / "folder", not_regular},
        {dir / "fifo", not_regular},          // no writer: opening must not wait for one
        {"/dev/null", not_regular},
        {dir / "link-to-zero", not_regular},  // endless: must not be read at all
        {dir / "missing", os_error_text(ENOENT)},
    };
    for (const auto& [path, expected] : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(outcome(read_file(path, 16)), expected) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << path;
    }
    EXPECT_EQ(kNotRegularFile, not_regular);
    EXPECT_FALSE(fifo.rescued()) << "a read waited for a writer";
}

}  // namespace
}  // namespace qbt::platform
