/*
 * Follows a SavedVariables file from the disk to a parsed table: the account folders are listed, a
 * file is selected by its size and write time against the stamps already handled, then it is read,
 * checked as UTF-8 and parsed. The stamp that selection returns is the link between the steps:
 * reading takes it along, and recording it keeps an unchanged file from being selected again. Most
 * tests lay out real files, links and folders in a temporary game folder, while the selection
 * rules are also run on invented stamps. Times are passed in rather than waited for, so no test
 * sleeps.
 */
#include "sv/saved_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "support/fifo.hpp"
#include "support/temp_dir.hpp"
#include "sv/access.hpp"

namespace qbt::sv {
namespace {

using namespace std::chrono_literals;
using testing::set_modified;
using testing::TempDir;
using testing::write_file;
using Clock = std::chrono::system_clock;

// Builds the path and creates nothing, so a test can also name a missing file, or put a folder, a
// link or a FIFO there.
Path saved_file(const TempDir& game, const std::string& account) {
    return game / "WTF" / "Account" / account / "SavedVariables" / "Quorbit.lua";
}

// Order goes by the account's name, not by the whole path: '-' sorts before '/', so comparing path
// strings would put "AB-/..." ahead of "AB/...". Bytes compare as unsigned, which puts the name
// starting with 0xC3 after "Z".
TEST(SvSavedFilesTest, FindsEachAccountsFileInNameOrder) {
    TempDir game;
    for (const char* account : {"B", "ABC", "A", "AB-", "AB", "\xC3\xA9", "Z"})
        write_file(saved_file(game, account), "QuorbitDB = {}\n");
    std::filesystem::create_directories(saved_file(game, "DIR"));  // a folder, not a file
    // An account whose folder exists but holds no file must add nothing to the list.
    std::filesystem::create_directories(game / "WTF" / "Account" / "EMPTY" / "SavedVariables");
    write_file(game / "WTF" / "Account" / "FILE", "not a folder");
    // A linked account folder is followed and listed under its own name, so the file of "A"
    // appears twice, by two paths.
    std::filesystem::create_directory_symlink(game / "WTF" / "Account" / "A", game / "WTF" / "Account" / "LINK");
    // A link that leads nowhere, beside the wanted file, must not end the search or hide that
    // file.
    std::filesystem::create_symlink(game / "nowhere", game / "WTF" / "Account" / "Z" / "SavedVariables" / "x");
    // The regular file has to go first, since a symlink cannot be created over an existing entry.
    // The link that replaces it still counts as a file.
    std::filesystem::remove(saved_file(game, "Z"));
    std::filesystem::create_symlink(saved_file(game, "B"), saved_file(game, "Z"));

    std::vector<Path> expected;
    for (const char* account : {"A", "AB", "AB-", "ABC", "B", "LINK", "Z", "\xC3\xA9"})
        expected.push_back(saved_file(game, account));
    EXPECT_EQ(find_saved_variables_files(game.path()), expected);
}

// Three ways to have no accounts: no WTF folder, a regular file where the Account folder belongs,
// and no game folder. Each gives an empty list, not an exception.
TEST(SvSavedFilesTest, FindsNothingWithoutAnAccountsFolder) {
    TempDir game;
    EXPECT_TRUE(find_saved_variables_files(game.path()).empty());
    write_file(game / "WTF" / "Account", "a file");
    EXPECT_TRUE(find_saved_variables_files(game.path()).empty());
    EXPECT_TRUE(find_saved_variables_files(game / "missing").empty());
}

TEST(SvSavedFilesTest, SelectsChangedQuietFilesWithinTheSizeLimit) {
    const Path path = "/game/WTF/Account/A/SavedVariables/Quorbit.lua";
    // A fixed time makes the quiet period exact to one tick of 100 ns, which real files and a
    // running clock could not.
    const Clock::time_point now = Clock::from_time_t(1'700'000'000);
    // Windows file time of `now`, and one second in its units.
    const std::uint64_t t = (1'700'000'000ULL + 11'644'473'600ULL) * 10'000'000ULL;
    const std::uint64_t s = 10'000'000;
    const std::uint64_t limit = kMaxSavedFileSize;
    // The second entry belongs to another path and must have no influence on the file under test.
    HandledFiles handled{{path, {t - 60 * s, 100}}, {"/other", {t - 90 * s, 5}}};
    struct Case {
        const char* what;
        std::optional<FileStamp> stamp;
        bool selected;
    } cases[] = {
        {"metadata unreadable", std::nullopt, false},
        {"handled, unchanged", FileStamp{t - 60 * s, 100}, false},
        {"handled, grown over the limit", FileStamp{t - 60 * s, limit + 1}, false},
        {"handled, new write time", FileStamp{t - 50 * s, 100}, true},
        {"handled, new size", FileStamp{t - 60 * s, 101}, true},
        {"new, exactly the limit", FileStamp{t - 60 * s, limit}, true},
        {"new, over the limit", FileStamp{t - 50 * s, limit + 1}, false},
        {"written 3 s ago", FileStamp{t - 3 * s, 100}, true},
        {"written 2.9999999 s ago", FileStamp{t - 3 * s + 1, 100}, false},
        {"written just now", FileStamp{t, 100}, false},
        {"written in the future", FileStamp{t + 1, 100}, false},
        {"empty file", FileStamp{t - 60 * s, 0}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_selected(path, c.stamp, handled, now), c.selected) << c.what;

    // Recording replaces the path's stamp. The earlier stamp, 60 s old, then counts as a change
    // although it is older than the recorded one: stamps are compared for equality, not for which
    // is newer.
    record_handled(handled, path, {t - 50 * s, 100});
    EXPECT_FALSE(is_selected(path, FileStamp{t - 50 * s, 100}, handled, now));
    EXPECT_TRUE(is_selected(path, FileStamp{t - 60 * s, 100}, handled, now));
}

TEST(SvSavedFilesTest, SelectsRealFilesByTheirWriteTime) {
    TempDir game;
    const Path file = saved_file(game, "A");
    write_file(file, "QuorbitDB = {}\n");
    const Clock::time_point now = Clock::now();
    HandledFiles handled;

    // Two seconds old is too fresh; seen one second later the same file is exactly 3 s old, which
    // is enough.
    set_modified(file, now - 2s);
    EXPECT_FALSE(select_saved_file(file, handled, now));
    EXPECT_TRUE(select_saved_file(file, handled, now + 1s));  // a later pass

    // A write time ahead of the clock is waited out like a fresh one: at +12 s the file is 2 s old
    // and refused, at +13 s it is 3 s old and taken.
    set_modified(file, now + 10s);
    EXPECT_FALSE(select_saved_file(file, handled, now));
    EXPECT_FALSE(select_saved_file(file, handled, now + 12s));
    std::optional<FileStamp> stamp = select_saved_file(file, handled, now + 13s);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 15u);

    record_handled(handled, file, *stamp);
    EXPECT_FALSE(select_saved_file(file, handled, now + 60s));
    set_modified(file, now + 20s);  // touched: same size, new time
    EXPECT_TRUE(select_saved_file(file, handled, now + 60s));

    // A file that has vanished is simply not selected; there is no error to handle.
    EXPECT_FALSE(select_saved_file(saved_file(game, "gone"), handled, now));
}

TEST(SvSavedFilesTest, AWriteTimeBeyondTheFileTimeRangeStaysInTheFuture) {
    // Linux's tmpfs at /dev/shm keeps 64-bit times; most disk file systems
    // clamp them well before.
    const Path shm = "/dev/shm";
    ASSERT_TRUE(std::filesystem::is_directory(shm)) << "no tmpfs at /dev/shm to hold such a time";
    // The process id keeps test runs at the same time from sharing a file in this common folder.
    const Path file = shm / ("qbt-far-future-" + std::to_string(::getpid()) + ".lua");
    write_file(file, "QuorbitDB = {}\n");
    // Past 2^64 100-ns ticks since 1601: a count that wrapped would look old.
    const std::int64_t seconds = 1'833'029'933'771LL;
    // Counted from 1601 this is 1,844,674,407,371 s, or 18,446,744,073,710,000,000 ticks, just
    // above 2^64. Wrapped, it would leave 448,384 ticks, a moment in 1601 that passes for a long
    // quiet file. UTIME_OMIT leaves the access time as it is.
    timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    bool set = ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
    struct stat st {};
    // The time is read back because a file system may clamp it and still report success.
    bool kept = set && ::stat(file.c_str(), &st) == 0 && st.st_mtim.tv_sec == seconds;
    // Not a fatal check, so that the file is removed below even when the time was not kept.
    EXPECT_TRUE(kept) << "/dev/shm did not keep a write time of " << seconds << " seconds";
    if (kept) {
        EXPECT_FALSE(select_saved_file(file, {}, Clock::now()));
    }
    std::filesystem::remove(file);
}

TEST(SvSavedFilesTest, ReadsFilesUpTo64MiB) {
    TempDir game;
    const Path file = saved_file(game, "A");
    std::string content = "QuorbitDB = { shareWalks = false }";
    // Blanks after the table bring the file to exactly the limit and keep it valid to parse.
    content.resize(kMaxSavedFileSize, ' ');
    write_file(file, content);
    // Writing makes the file fresh, so its time is set back; otherwise the quiet period would
    // refuse it before its size mattered.
    set_modified(file, Clock::now() - 10s);
    std::optional<FileStamp> stamp = select_saved_file(file, {}, Clock::now());
    ASSERT_TRUE(stamp);
    Result<SavedFile> saved = read_saved_file(file, *stamp);
    ASSERT_TRUE(saved.ok()) << saved.error().one_line();
    EXPECT_EQ(get_field(saved_table(*saved), "shareWalks"), SvValue::boolean(false));

    content += ' ';
    write_file(file, content);
    set_modified(file, Clock::now() - 10s);
    EXPECT_FALSE(select_saved_file(file, {}, Clock::now()));
    // A file that grew after it was selected.
    Result<SavedFile> grown = read_saved_file(file, *stamp);
    // The stamp still holds the allowed size, so reading has to measure the file itself and not
    // rely on the stamp.
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.error().one_line(), "SavedVariables file is too large");
}

TEST(SvSavedFilesTest, ReadingReportsEachProblem) {
    TempDir game;
    const Path file = saved_file(game, "A");
    const std::string where = file.string();
    // Encoding errors come without the path, parse errors with it. A byte order mark is valid
    // UTF-8 and so fails in the parser. In "X = 1 -- " the bad byte follows nine others, hence
    // index 9. The unterminated string is reported at byte 29, the end of the text, not at its
    // opening quote at byte 14.
    const std::pair<std::string, std::string> cases[] = {
        {"\xEF\xBB\xBFQuorbitDB = {}", "cannot read " + where + ": expected a variable name (at byte 0)"},
        {"X = 1 -- \xFF\n", "invalid utf-8 sequence of 1 bytes from index 9"},
        {"X = '\xE2\x82x'", "invalid utf-8 sequence of 2 bytes from index 5"},
        {"X = 1 -- \xF0\x9F\x98", "incomplete utf-8 byte sequence from index 9"},
        {"QuorbitDB = { 'unterminated }", "cannot read " + where + ": unterminated string (at byte 29)"},
    };
    for (const auto& [content, message] : cases) {
        write_file(file, content);
        Result<SavedFile> saved = read_saved_file(file, {});
        ASSERT_FALSE(saved.ok()) << content;
        EXPECT_EQ(saved.error().one_line(), message);
    }
    // Account folders are named by the player; the message is UTF-8 whatever the name's bytes.
    const Path odd = saved_file(game, "x\xFF");
    write_file(odd, "QuorbitDB = { 'unterminated }");
    Result<SavedFile> odd_saved = read_saved_file(odd, {});
    ASSERT_FALSE(odd_saved.ok());
    // The byte 0xFF in the folder name appears as U+FFFD, the three bytes EF BF BD; the rest of
    // the path is unchanged.
    EXPECT_EQ(odd_saved.error().one_line(), "cannot read " + (game / "WTF" / "Account").string() +
                                                "/x\xEF\xBF\xBD/SavedVariables/Quorbit.lua: unterminated string (at byte 29)");

    Result<SavedFile> missing = read_saved_file(saved_file(game, "B"), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().one_line(), "No such file or directory (os error 2)");
}

// What stands at a file's path can change between its selection and its
// reading: an entry that is no regular file fails at once, read or waited
// for not at all.
TEST(SvSavedFilesTest, AnEntryThatIsNoRegularFileFailsAtOnce) {
    TempDir game;
    const Path endless = saved_file(game, "A");
    const Path fifo_path = saved_file(game, "B");
    std::filesystem::create_directories(endless.parent_path());
    std::filesystem::create_directories(fifo_path.parent_path());
    // Reading this to its end would never finish. The check must look at what the link leads to,
    // not at the link.
    std::filesystem::create_symlink("/dev/zero", endless);
    // Opening a FIFO for reading normally blocks until a writer comes, and here none does.
    testing::UnwrittenFifo fifo(fifo_path);
    for (const Path& path : {endless, fifo_path}) {
        Result<SavedFile> saved = read_saved_file(path, {});
        ASSERT_FALSE(saved.ok()) << path;
        EXPECT_EQ(saved.error().one_line(), "not a regular file") << path;
    }
    EXPECT_FALSE(fifo.rescued()) << "a read waited for a writer";
}

// The content check skips ASCII eight bytes at a time; it must report what
// utf8::validate() reports wherever a bad sequence lies.
TEST(SvSavedFilesTest, ContentCheckAgreesWithUtf8Validation) {
    TempDir dir;
    const Path file = dir / "Quorbit.lua";
    int checked = 0;
    // Leads of 0 to 17 bytes put the sequence at every offset within a word, with up to two whole
    // words of ASCII before it.
    for (std::size_t lead = 0; lead < 18; ++lead) {
        for (const char* middle : {"\xFF", "\xE2\x82", "\xF0\x9F\x98", "\xC3\xA9", "\xED\xA0\x80"}) {
            // The tail can change the verdict: "\x80" completes the cut-off sequences E2 82 and F0
            // 9F 98, but is a stray byte after the valid C3 A9.
            for (const char* tail : {"", "bcdefghijklmnopq", "\xC3\xA9 and more text", "\x80"}) {
                const std::string content = std::string(lead, 'a') + middle + tail;
                write_file(file, content);
                auto bad = utf8::validate(content);
                Result<ByteBuffer> read = read_saved_bytes(file);
                ASSERT_EQ(read.ok(), !bad) << lead << " " << middle << tail;
                if (bad) {
                    EXPECT_EQ(read.error().one_line(), bad->message()) << lead << " " << middle << tail;
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 18 * 5 * 4);
}

TEST(SvSavedFilesTest, ReadFileKeepsItsStampAndTheTimeAfterParsing) {
    TempDir game;
    const Path file = saved_file(game, "A");
    write_file(file, "QuorbitDB = { walks = { { at = 5 } } } Other = 1");
    // A clock that counts how often the system time is asked for.
    struct CountingClock final : qbt::Clock {
        Monotonic::time_point monotonic_now() override { return {}; }
        std::chrono::system_clock::time_point system_now() override {
            ++calls;
            // The 999 ms show that the time is cut to whole seconds, not rounded up.
            return std::chrono::system_clock::from_time_t(1'700'000'000) + 999ms;
        }
        void sleep_for(std::chrono::milliseconds) override {}
        int calls = 0;
    } clock;
    // The stamp does not match the file on disk, which shows that the result carries the stamp it
    // was given.
    Result<SavedFile> saved = read_saved_file(file, {123, 45}, clock);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->path, file);
    EXPECT_EQ(saved->modified, 123u);
    EXPECT_EQ(saved->size, 45u);
    EXPECT_EQ(saved->now, 1'700'000'000);
    EXPECT_EQ(clock.calls, 1);
    std::vector<SvValue> walks = list_items(*get_field(saved_table(*saved), "walks"));
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(get_field(walks[0], "at"), SvValue::number(5));

    // No QuorbitDB, or one that is not a table: nothing to read from it.
    for (const char* content : {"Other = 1", "QuorbitDB = 'text'", "QuorbitDB = nil"}) {
        write_file(file, content);
        Result<SavedFile> other = read_saved_file(file, {});
        // Such a file still reads successfully, and looking up a field in its table finds nothing
        // instead of failing.
        ASSERT_TRUE(other.ok());
        EXPECT_FALSE(get_field(saved_table(*other), "walks")) << content;
    }
}

}  // namespace
}  // namespace qbt::sv
