/*
 * Replaces files on a real file system, in one call with write_atomic and in pieces with
 * AtomicFileWriter, and reads the folder back afterwards. The rule behind the tests is that the
 * destination holds either the complete old content or the complete new one, and that an attempt
 * removes its own temporary file whether it succeeds, fails or is given up. New content goes to a
 * temporary file in the destination's folder and takes the destination's name by a rename at the
 * end. Failures are brought about from outside, by a folder in the way, a name already taken or a
 * file size limit, and are compared as error texts.
 */
#include "state/atomic_file.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "support/file_size_limit.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace qbt::state {
namespace {

namespace fs = std::filesystem;
using qbt::testing::read_file;
using qbt::testing::TempDir;
using qbt::testing::write_file;

// Names in `folder` that look like this program's temporary files.
std::vector<std::string> temp_files_in(const fs::path& folder) {
    // Looks in this folder alone, not below it, and accepts any name with the right start and end,
    // which is wider than what the clearing of leftovers goes by. The iterator throws when the
    // folder cannot be read.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".qbt-") && name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

// Gives success a text of its own, so that a failed comparison prints the reason of the error.
std::string error_text(const Status& status) { return status.ok() ? "success" : status.error().one_line(); }

TEST(AtomicFileTest, CreatesTheMissingFolderChain) {
    TempDir dir;
    fs::path destination = dir / "a/b/c/Shared.lua";
    ASSERT_EQ(error_text(write_atomic(destination, "return 1\n")), "success");
    EXPECT_EQ(read_file(destination), "return 1\n");
    EXPECT_TRUE(temp_files_in(destination.parent_path()).empty());
}

TEST(AtomicFileTest, EachWriteReplacesTheWholeContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path destination = dir / "qbt.json";
    // The order matters, as each write lands on the one before: the short text follows 300000
    // bytes, and the empty one must leave an empty file. The last text needs its length of 14,
    // because a plain C string would end at the zero byte.
    const std::string versions[] = {
        "first version",
        std::string(300'000, 'x'),  // larger than the rest: no old tail may survive
        "short",
        "",
        std::string("bytes\0with\xFFnul", 14),
    };
    for (const auto& content : versions) {
        ASSERT_EQ(error_text(write_atomic(destination, content)), "success");
        EXPECT_EQ(read_file(destination), content);
        EXPECT_TRUE(fs::is_regular_file(destination));
        // Counts every entry, so a leftover would be noticed whatever its name, which
        // temp_files_in could not promise.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "only the destination may be in the folder";
    }
}

TEST(AtomicFileTest, RefusedRenameKeepsTheDestinationAndRemovesTheTemporaryFile) {
    TempDir dir;
    // rename() cannot replace a folder with a file.
    fs::path destination = dir / "Quorbit_Shared.toc";
    // Creates the folder as well, so that the destination itself is a folder with something in it.
    write_file(destination / "inside.txt", "old");
    Status status = write_atomic(destination, "new content");
    EXPECT_EQ(error_text(status), platform::os_error_text(EISDIR));
    EXPECT_TRUE(fs::is_directory(destination));
    EXPECT_EQ(read_file(destination / "inside.txt"), "old");
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

TEST(AtomicFileTest, DestinationsWithoutUsableParentFail) {
    TempDir dir;
    write_file(dir / "plain-file", "not a folder");
    // An empty parent path alone does not decide this: the parent of / is / again in
    // std::filesystem, and a bare file name has an empty parent too but is accepted. The last row
    // fails because a plain file stands where a folder is needed.
    const std::pair<fs::path, std::string> cases[] = {
        {"/", "no parent dir"},
        {"//", "no parent dir"},
        {"", "no parent dir"},
        {dir / "plain-file/sub/qbt.json", platform::os_error_text(ENOTDIR)},
    };
    for (const auto& [destination, expected] : cases)
        EXPECT_EQ(error_text(write_atomic(destination, "x")), expected) << destination;
    EXPECT_EQ(read_file(dir / "plain-file"), "not a folder");
}

TEST(AtomicFileTest, BareFileNameIsWrittenInTheCurrentFolder) {
    TempDir dir;
    fs::path before = fs::current_path();
    fs::current_path(dir.path());
    Status status = write_atomic("bare.txt", "here");
    // The current folder belongs to the whole process. It is put back before the ASSERT, which
    // would leave the function and let later tests run inside a temporary folder.
    fs::current_path(before);
    ASSERT_EQ(error_text(status), "success");
    EXPECT_EQ(read_file(dir / "bare.txt"), "here");
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

// Calls write_through_temp directly because it takes the temporary name as a parameter, which lets
// the test stage a collision. Cleaning up after a failure must cover only a file the call created
// itself; otherwise the entry that was there first would be deleted.
TEST(AtomicFileTest, ExistingEntryAtTheTemporaryNameIsLeftAlone) {
    TempDir dir;
    fs::path destination = dir / "target.txt";
    write_file(destination, "old");

    // A file of someone else's at the chosen name: not overwritten, not deleted.
    fs::path file_temp = dir / ".qbt-taken.tmp";
    write_file(file_temp, "theirs");
    Status status = write_through_temp(destination, file_temp, dir.path(), "new", platform::Privacy::ordinary);
    EXPECT_EQ(error_text(status), platform::os_error_text(EEXIST));
    EXPECT_EQ(read_file(file_temp), "theirs");

    // A link at the chosen name counts as existing and is not followed.
    fs::path aim = dir / "aim.txt";
    write_file(aim, "aim");
    fs::path link_temp = dir / ".qbt-link.tmp";
    fs::create_symlink(aim, link_temp);
    status = write_through_temp(destination, link_temp, dir.path(), "new", platform::Privacy::ordinary);
    EXPECT_EQ(error_text(status), platform::os_error_text(EEXIST));
    EXPECT_TRUE(fs::is_symlink(link_temp));
    EXPECT_EQ(read_file(aim), "aim");

    EXPECT_EQ(read_file(destination), "old");
}

// A writer killed before its rename leaves its temporary file; the next
// replacement in that folder removes such leftovers once they are a minute
// old, and nothing that is not one of this program's temporary names.
TEST(AtomicFileTest, AReplacementClearsOldLeftoversOfKilledWriters) {
    TempDir dir;
    const auto now = std::chrono::system_clock::now();
    const std::string uuid_name = ".qbt-5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30.tmp";
    struct Entry {
        std::string name;
        // How far back the modification time is set. 61 is just past the limit of a minute, and
        // the entry of 5 has 55 seconds to spare on a slow machine.
        std::chrono::seconds age;
        bool folder;
        bool removed;
    };
    // The entries that stay differ from a removable one in one respect each: too young, capital
    // letters, no UUID, a last group of 11 digits in place of 12, no dot in front, or a folder
    // under a fitting name.
    const Entry entries[] = {
        {uuid_name, std::chrono::seconds(120), false, true},
        {".qbt-0e4f0b7e-1111-4222-8333-944445555666.tmp", std::chrono::seconds(61), false, true},
        {".qbt-7d1f2e3a-aaaa-4bbb-8ccc-dddddddddddd.tmp", std::chrono::seconds(5), false, false},  // may be live
        {".qbt-5C3F3D2A-8A0E-4C1B-9F6E-2B7D4E1A9C31.tmp", std::chrono::seconds(120), false, false},  // not our form
        {".qbt-taken.tmp", std::chrono::seconds(120), false, false},
        {".qbt-5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c3.tmp", std::chrono::seconds(120), false, false},
        {"qbt-5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30.tmp", std::chrono::seconds(120), false, false},
        {".qbt-9a8b7c6d-1234-4567-89ab-cdef01234567.tmp", std::chrono::seconds(120), true, false},  // a folder
    };
    for (const Entry& e : entries) {
        if (e.folder) fs::create_directory(dir / e.name);
        else write_file(dir / e.name, "partial");
        // Has to follow the creation, which sets the modification time to the present.
        qbt::testing::set_modified(dir / e.name, now - e.age);
    }
    ASSERT_EQ(error_text(write_atomic(dir / "qbt.json", "{}")), "success");
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
    EXPECT_EQ(read_file(dir / "qbt.json"), "{}");

    // Only a replacement that went through clears anything.
    fs::path elsewhere = dir / "sub";
    // Old enough and correctly named, so the failed replacement below is the one thing that keeps
    // it.
    write_file(elsewhere / uuid_name, "partial");
    qbt::testing::set_modified(elsewhere / uuid_name, now - std::chrono::seconds(120));
    write_file(elsewhere / "target", "old");
    fs::create_directory(elsewhere / "blocked");  // a folder cannot be replaced by a file
    EXPECT_NE(error_text(write_atomic(elsewhere / "blocked", "x")), "success");
    EXPECT_TRUE(fs::exists(elsewhere / uuid_name));
}

// Replacing a file takes write and search permission on its folder; the
// flush afterwards opens the folder, which takes read permission too. A
// folder of mode 0333 must still get the new file, reported as written.
// Root passes every permission check, so the writer runs unprivileged.
TEST(AtomicFileTest, AFolderThatCannotBeReadStillGetsTheNewFile) {
    TempDir dir;
    const fs::path folder = dir / "Quorbit_Shared";
    write_file(folder / "Shared.lua", "old");
    const fs::path writer = qbt::testing::copy_program(QBT_ATOMIC_WRITER, dir / "bin");
    qbt::testing::hand_over(dir.path());
    // Write is 2 and search is 1, so owner, group and others get 3 each, the 0333 named above.
    // With the same bits in all three places it does not matter which of them applies to the
    // writer.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
    // Checks the setup first: if the writer could read the folder, the rest would pass without
    // having tested anything.
    ASSERT_TRUE(qbt::testing::writable_but_not_readable(folder))
        << "the writer cannot be run as a user who may write in the folder but not read it";

    qbt::testing::ProcessOptions options;
    options.env = qbt::testing::clean_env(dir.path().string());
    options.timeout = std::chrono::seconds(30);
    auto run = qbt::testing::run_process(
        qbt::testing::unprivileged({writer.string(), (folder / "Shared.lua").string(), "new"}), options);
    // Read permission has to come back before temp_files_in lists the folder.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_file(folder / "Shared.lua"), "new");
    EXPECT_TRUE(temp_files_in(folder).empty());
}

TEST(AtomicFileTest, PrivacyDecidesThePermissionsOfNewFoldersAndFiles) {
    TempDir dir;
    // Fixes the mask, since it takes bits away from new entries: 0777 becomes 0755 and 0666
    // becomes 0644 under 022. It applies to the whole process and is put back before the first
    // ASSERT can leave the test.
    mode_t saved = ::umask(022);
    Status privately = write_atomic(dir / "state/Quorbit Companion/qbt.json", "{}", platform::Privacy::owner_only);
    Status ordinary = write_atomic(dir / "addons/Quorbit_Shared/Shared.lua", "x", platform::Privacy::ordinary);
    ::umask(saved);
    ASSERT_EQ(error_text(privately), "success");
    ASSERT_EQ(error_text(ordinary), "success");

    // The mask perms::all also takes in the set-user, set-group and sticky bits, so the
    // comparisons fail if one of those is set.
    auto mode_of = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    using fs::perms;
    const perms owner_dir = perms::owner_all;
    const perms owner_file = perms::owner_read | perms::owner_write;
    const perms plain_dir = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                            perms::others_exec;
    const perms plain_file = owner_file | perms::group_read | perms::others_read;
    // The outer folder is created on the way and must be closed to others as well, not just the
    // one that holds the file.
    EXPECT_EQ(mode_of(dir / "state"), owner_dir);
    EXPECT_EQ(mode_of(dir / "state/Quorbit Companion"), owner_dir);
    EXPECT_EQ(mode_of(dir / "state/Quorbit Companion/qbt.json"), owner_file);
    EXPECT_EQ(mode_of(dir / "addons/Quorbit_Shared"), plain_dir);
    EXPECT_EQ(mode_of(dir / "addons/Quorbit_Shared/Shared.lua"), plain_file);
}

// --- The writer that takes its content in pieces ---

TEST(AtomicFileTest, PiecesBecomeTheWholeFileOnlyOnCommit) {
    TempDir dir;
    fs::path destination = dir / "Quorbit_Shared/Shared.lua";
    write_file(destination, "old");
    auto file = AtomicFileWriter::create(destination, platform::Privacy::ordinary);
    ASSERT_TRUE(file.ok()) << file.error().one_line();
    // An empty piece is allowed and changes nothing. The zero byte needs the explicit length of 2,
    // or the text would be cut to nothing.
    const std::string pieces[] = {"-- header\n", "", std::string(700'000, 'x'), std::string("\0\xFF", 2), "end\n"};
    std::string expected;
    for (const std::string& piece : pieces) {
        ASSERT_EQ(error_text(file->append(piece)), "success");
        expected += piece;
        // One temporary file serves all pieces, and it already exists beside the destination
        // before the commit.
        EXPECT_EQ(temp_files_in(destination.parent_path()).size(), 1u);
        EXPECT_EQ(read_file(destination), "old") << "the destination changes only on commit";
    }
    ASSERT_EQ(error_text(file->commit()), "success");
    EXPECT_EQ(read_file(destination), expected);
    EXPECT_TRUE(temp_files_in(destination.parent_path()).empty());
    // Committed once: the writer takes nothing more.
    const std::string closed(kAtomicFileClosed);
    // A second commit is an error and not a silent success, and neither call may touch the file
    // now in place.
    EXPECT_EQ(error_text(file->append("more")), closed);
    EXPECT_EQ(error_text(file->commit()), closed);
    EXPECT_EQ(read_file(destination), expected);
}

TEST(AtomicFileTest, AWriterNotCommittedLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    fs::path destination = dir / "Shared.lua";
    write_file(destination, "old");
    {
        auto file = AtomicFileWriter::create(destination, platform::Privacy::ordinary);
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(file->append("half of the new").ok());
        // Deletes the temporary file at once, while the writer is still in scope, and closes it:
        // later calls give the same error as after a commit.
        file->abandon();
        EXPECT_TRUE(temp_files_in(dir.path()).empty());
        EXPECT_EQ(error_text(file->append("rest")), std::string(kAtomicFileClosed));
        EXPECT_EQ(error_text(file->commit()), std::string(kAtomicFileClosed));
    }
    {
        auto file = AtomicFileWriter::create(destination, platform::Privacy::ordinary);
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(file->append("half of the new").ok());
        // Moved, then both go out of scope: one temporary file, deleted once.
        AtomicFileWriter moved = std::move(*file);
        // The move hands the temporary file over without deleting or doubling it. No commit
        // follows, so the end of this block has to remove it.
        EXPECT_EQ(temp_files_in(dir.path()).size(), 1u);
    }
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
    EXPECT_EQ(read_file(destination), "old");
}

// A write that fails partway (the file may grow no further, as on a full
// disk) deletes the temporary file at once, and the writer keeps failing
// with that error: a partly written file can never be committed.
TEST(AtomicFileTest, AFailedWriteLeavesNothingAndNothingToCommit) {
    struct Case {
        const char* name;
        std::uint64_t limit;  // bytes a file may hold
        // Counted from 0, so it is also the number of appends that succeed first.
        int failing;          // the append that fails
    };
    const std::string piece(100'000, 'p');
    // With pieces of 100000 bytes, a limit of 150000 takes the first and cuts the second after
    // 50000. A limit of 200000 is filled exactly by two, so the third cannot write a byte.
    const Case cases[] = {
        {"nothing may be written", 0, 0},
        {"the second piece is cut short", 150'000, 1},
        {"the limit falls between two pieces", 200'000, 2},
    };
    const std::string too_large = platform::os_error_text(EFBIG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path destination = dir / "Shared.lua";
        write_file(destination, "old");
        auto file = AtomicFileWriter::create(destination, platform::Privacy::ordinary);
        ASSERT_TRUE(file.ok());
        {
            // Set after the old file is written and the writer is created, so that it affects the
            // appends alone. The error must come from the append itself, so a writer that held
            // data back until commit would fail here.
            qbt::testing::FileSizeLimit limit(c.limit);
            for (int k = 0; k < c.failing; ++k) ASSERT_EQ(error_text(file->append(piece)), "success") << k;
            EXPECT_EQ(error_text(file->append(piece)), too_large);
        }
        EXPECT_TRUE(temp_files_in(dir.path()).empty()) << "deleted at the failure, not later";
        // The limit has been lifted by now and one byte would fit. The error still has to be the
        // first one, which shows that the writer remembers it and does not try again.
        EXPECT_EQ(error_text(file->append("x")), too_large);
        EXPECT_EQ(error_text(file->commit()), too_large);
        EXPECT_EQ(read_file(destination), "old");
        EXPECT_TRUE(temp_files_in(dir.path()).empty());
    }
}

}  // namespace
}  // namespace qbt::state
