// The platform seam's contract, stated once and checked against the
// implementation the build has: POSIX on Linux, Win32 on Windows (run
// under Wine). Only what both systems promise alike is checked here.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/random.hpp"
#include "support/os_error_codes.hpp"
#include "support/temp_dir.hpp"

namespace qbt::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qbt::testing::read_file;
using qbt::testing::TempDir;
using qbt::testing::write_file;

// Folds both possible endings into one string, so a table can expect contents or an error alike.
// The quotes keep an empty file, content "", apart from a failed read.
std::string outcome(const Result<ByteBuffer>& read) {
    return read.ok() ? "content \"" + std::string(read->view()) + "\"" : read.error().one_line();
}

// The same for calls that return no data: a failed comparison then prints the error's own line
// instead of a bare false.
std::string outcome(const Status& status) { return status.ok() ? "success" : status.error().one_line(); }

// A name beyond ASCII and beyond the Basic Multilingual Plane, as a path.
fs::path unicode_name() { return fs::path(u8"Wörld ☃ 𝄞"); }

TEST(PlatformContractTest, ReadsRegularFilesOnly) {
    TempDir dir;
    write_file(dir / "plain.txt", "plain");
    write_file(dir / "empty.txt", "");
    // The folder is not made beforehand: this write has to create it, and a later case then reads
    // the folder itself.
    write_file(dir.path() / unicode_name() / "inside.txt", "inside");
    fs::create_directory(dir / "folder");

    const std::pair<fs::path, std::string> cases[] = {
        {dir / "plain.txt", "content \"plain\""},
        {dir / "empty.txt", "content \"\""},
        {dir.path() / unicode_name() / "inside.txt", "content \"inside\""},
        {dir / "folder", std::string(kNotRegularFile)},
        {dir.path() / unicode_name(), std::string(kNotRegularFile)},
        {dir / "missing", os_error_text(qbt::testing::kNoSuchFile)},
    };
    // The qualification is needed, as the using-declaration above makes a plain read_file mean the
    // test helper. The limit of 16 is above the longest content here, so it cuts nothing.
    for (const auto& [path, expected] : cases) EXPECT_EQ(outcome(platform::read_file(path, 16)), expected) << display(path);
}

TEST(PlatformContractTest, ReadsInPiecesOrToALimit) {
    TempDir dir;
    write_file(dir / "data", "0123456789");

    auto file = open_for_reading(dir / "data");
    ASSERT_TRUE(file.ok()) << file.error().one_line();
    EXPECT_EQ(file->size(), 10u);
    char piece[4];
    std::string pieces;
    // A count of zero marks the end of the file. With a 4-byte buffer, 10 bytes arrive as 4, 4 and
    // 2. An error ends the loop as well, and the comparison below then fails on the missing
    // pieces.
    for (auto got = file->read_some(piece, sizeof piece); got.ok() && *got > 0;
         got = file->read_some(piece, sizeof piece))
        pieces += "[" + std::string(piece, *got) + "]";
    EXPECT_EQ(pieces, "[0123][4567][89]");

    // The size when opened only sizes the buffer: what the file holds counts.
    auto growing = open_for_reading(dir / "data");
    ASSERT_TRUE(growing.ok());
    // The file grows from 10 to 16 bytes after it was opened, so a read that trusted the size
    // taken at opening would stop after the 9.
    write_file(dir / "data", "0123456789abcdef");
    EXPECT_EQ(outcome(growing->read_rest(1024)), "content \"0123456789abcdef\"");
    // A limit shortens the result and is not an error: 0 gives nothing, 5 gives "01234", 16 is
    // exactly the whole file and 17 is one more than there is. Each round opens the file anew, so
    // it reads from the start.
    for (std::size_t limit : {0, 5, 16, 17}) {
        auto limited = open_for_reading(dir / "data");
        ASSERT_TRUE(limited.ok());
        EXPECT_EQ(outcome(limited->read_rest(limit)),
                  "content \"" + std::string("0123456789abcdef").substr(0, limit) + "\"");
    }
}

// The game writes and deletes its files while this program reads them: an
// open read must let others write the file and delete it.
TEST(PlatformContractTest, AnOpenReadLetsOthersWriteAndDeleteTheFile) {
    TempDir dir;
    write_file(dir / "saved.lua", "old");
    {
        auto reader = open_for_reading(dir / "saved.lua");
        ASSERT_TRUE(reader.ok()) << reader.error().one_line();
        write_file(dir / "saved.lua", "new!");  // throws if the write is refused
        EXPECT_EQ(outcome(reader->read_rest(16)), "content \"new!\"") << "the same file, written over";

        // A fresh read is needed because the first one already stands at the end of the file.
        auto second = open_for_reading(dir / "saved.lua");
        ASSERT_TRUE(second.ok());
        remove_file_quietly(dir / "saved.lua");
        EXPECT_EQ(outcome(second->read_rest(16)), "content \"new!\"") << "a deleted file is still read whole";
    }
    // Checked only after the block has closed both reads, since Windows may keep a deleted file's
    // name until its last handle is closed.
    EXPECT_FALSE(fs::exists(dir / "saved.lua")) << "deleted once the reads are closed";
}

TEST(PlatformContractTest, AttributesFollowTheEntry) {
    TempDir dir;
    write_file(dir / "file", std::string(1234, 'x'));
    fs::create_directory(dir / "folder");
    // 2021-03-04 05:06:07.1234567 UTC, at the 100-ns grain of both systems.
    const std::chrono::system_clock::time_point when{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(1'614'834'367'123'456'700ns)};
    qbt::testing::set_modified(dir / "file", when);

    auto file = file_info(dir / "file");
    ASSERT_TRUE(file.ok()) << file.error().one_line();
    EXPECT_EQ(file->kind, EntryKind::file);
    EXPECT_EQ(file->size, 1234u);
    // 1601 lies 11,644,473,600 seconds before 1970, so 1,614,834,367 becomes 13,259,307,967
    // seconds. Times 10,000,000, plus the fraction 1,234,567, that is the number expected.
    EXPECT_EQ(file->modified, 132'593'079'671'234'567u) << "100-ns intervals since 1601";

    auto folder = file_info(dir / "folder");
    ASSERT_TRUE(folder.ok()) << folder.error().one_line();
    EXPECT_EQ(folder->kind, EntryKind::directory);

    // file_info reports a missing entry as an error, while the yes-or-no questions below simply
    // answer false for it.
    auto missing = file_info(dir / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().one_line(), os_error_text(qbt::testing::kNoSuchFile));

    EXPECT_TRUE(platform::is_regular_file(dir / "file"));
    EXPECT_FALSE(platform::is_regular_file(dir / "folder"));
    EXPECT_TRUE(platform::is_directory(dir / "folder"));
    EXPECT_FALSE(platform::is_directory(dir / "file"));
    EXPECT_FALSE(platform::is_directory(dir / "missing"));
}

TEST(PlatformContractTest, ListsEveryEntryByItsFullPath) {
    TempDir dir;
    write_file(dir / "a.txt", "");
    write_file(dir.path() / unicode_name(), "");
    fs::create_directory(dir / "sub");

    auto listed = list_directory(dir.path());
    ASSERT_TRUE(listed.ok()) << listed.error().one_line();
    // A set, because neither system promises an order for the entries. Comparing it whole also
    // shows that "." and ".." are left out.
    std::set<std::string> names;
    for (const Path& entry : *listed) {
        EXPECT_EQ(entry.parent_path(), dir.path());
        names.insert(display(entry.filename()));
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "sub", "Wörld ☃ 𝄞"}));

    auto missing = list_directory(dir / "missing");
    ASSERT_FALSE(missing.ok());
    // Windows has separate error numbers for a missing file and a missing folder, where POSIX uses
    // ENOENT for both, hence a constant other than the one for file_info.
    EXPECT_EQ(missing.error().one_line(), os_error_text(qbt::testing::kNoSuchFolder));
}

TEST(PlatformContractTest, NewFilesAreCreatedOnlyWhereNothingIs) {
    TempDir dir;
    // One call must create every missing level. This is an assertion that stops the test, as the
    // files below are created in the innermost folder.
    ASSERT_EQ(outcome(create_directories(dir.path() / "a" / unicode_name() / "c", Privacy::owner_only)), "success");
    ASSERT_EQ(outcome(create_directories(dir.path() / "a", Privacy::ordinary)), "success") << "existing is fine";
    const fs::path folder = dir.path() / "a" / unicode_name() / "c";
    EXPECT_TRUE(fs::is_directory(folder));

    auto file = create_new_file(folder / "new.tmp", Privacy::ordinary);
    ASSERT_TRUE(file.ok()) << file.error().one_line();
    EXPECT_EQ(outcome(file->write_all("first ")), "success");
    // Large enough that a system might take it in several parts; write_all must still deliver all
    // of it, after the 6 bytes already written.
    EXPECT_EQ(outcome(file->write_all(std::string(100'000, 'x'))), "success");
    EXPECT_EQ(outcome(file->flush()), "success");
    EXPECT_EQ(outcome(file->close()), "success");
    EXPECT_EQ(outcome(file->close()), "success") << "a second close does nothing";
    EXPECT_EQ(read_file(folder / "new.tmp"), "first " + std::string(100'000, 'x'));

    auto again = create_new_file(folder / "new.tmp", Privacy::ordinary);
    EXPECT_FALSE(again.ok()) << "an existing file is never opened again";
    // The refused call must not have emptied the file either: 6 + 100,000 bytes are still there.
    EXPECT_EQ(read_file(folder / "new.tmp").size(), 100'006u);

    // The target exists beforehand, so the rename has to replace it rather than fail.
    write_file(dir / "target", "old");
    EXPECT_EQ(outcome(rename_replace(folder / "new.tmp", dir / "target")), "success");
    EXPECT_EQ(read_file(dir / "target").size(), 100'006u);
    EXPECT_FALSE(fs::exists(folder / "new.tmp"));
    // A rename changes folder entries, not the file's bytes, so the folder holding the new name is
    // what gets flushed.
    EXPECT_EQ(outcome(flush_directory(dir.path())), "success");

    remove_file_quietly(dir / "target");
    remove_file_quietly(dir / "target");  // nothing there: still quiet
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// Words as the system hands them over: each valid one as UTF-8 text and as
// its native path; one that is not valid text keeps only its native form.
TEST(PlatformContractTest, CommandLineWordsKeepTheirNativeForm) {
#ifdef _WIN32
    // The last word holds a high surrogate with no low one after it, which is not valid UTF-16.
    std::wstring words[] = {L"qbt-companion.exe", L"--wow-dir", L"C:\\W\u00f6rld \u2603 \U0001D11E",
                            std::wstring{L'x', static_cast<wchar_t>(0xD800), L'y'}};
#else
    // The byte 0xFF occurs nowhere in UTF-8, so the last word is not valid text.
    std::string words[] = {"qbt-companion", "--wow-dir", "/W\u00f6rld \u2603 \U0001D11E", "x\xFFy"};
#endif
    std::vector<NativeChar*> argv;
    // Taken by reference: the pointers must lead into words itself, which outlives the call, not
    // into a copy gone after each round.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The closing null pointer is not counted, as in main: five pointers give a count of 4, and
    // three words remain without the program's name.
    auto parsed = command_line_words(static_cast<int>(argv.size() - 1), argv.data());
    ASSERT_EQ(parsed.size(), 3u) << "the program's own name is left out";
    EXPECT_EQ(parsed[0].text, "--wow-dir");
    EXPECT_EQ(parsed[1].text, display(fs::path(words[2])));
    EXPECT_NE(parsed[1].text->find("W\u00f6rld \u2603 \U0001D11E"), std::string::npos);
    EXPECT_EQ(parsed[1].native, fs::path(words[2]));
    EXPECT_EQ(parsed[2].text, std::nullopt) << "not valid text";
    EXPECT_EQ(parsed[2].native.native(), words[3]);
}

TEST(PlatformContractTest, RandomBytesDifferFromCallToCall) {
    // Both start as zeros, so a call that reported success without filling anything would be
    // noticed below. Two honest 16-byte results match by chance once in 2^128.
    std::byte first[16]{}, second[16]{};
    ASSERT_EQ(outcome(fill_random(first)), "success");
    ASSERT_EQ(outcome(fill_random(second)), "success");
    EXPECT_FALSE(std::equal(std::begin(first), std::end(first), std::begin(second)));
    EXPECT_FALSE(std::all_of(std::begin(first), std::end(first), [](std::byte b) { return b == std::byte{0}; }));
}

TEST(PlatformContractTest, OsErrorsCarryTheSystemsTextAndNumber) {
    // 2 means a missing file on both systems, ENOENT and ERROR_FILE_NOT_FOUND, but the words
    // differ, so only the ending is compared exactly.
    const std::string text = os_error_text(2);
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << "the system's own words come first";
    // Windows ends its message texts with a carriage return and line feed, which must be gone for
    // the error to fit on one line.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace qbt::platform
