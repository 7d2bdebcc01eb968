/*
 * Checks loading and saving against real files in temporary folders. Most tests put raw bytes in
 * qbt.json, load them and look at the state, and some save it again and compare the bytes. Loading
 * returns a state without a status, so unreadable input shows up as empty maps and a newly made
 * client, whereas saving reports failure through its Status. That new client differs from load to
 * load, so the tests check its form instead of comparing it with a fixed value.
 */
#include "state/state_file.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "state/uuid.hpp"
#ifndef _WIN32
#include "support/fifo.hpp"
#endif
#include "support/os_error_codes.hpp"
#include "support/temp_dir.hpp"
#include "test_states.hpp"

namespace qbt::state {
namespace {

namespace fs = std::filesystem;
using qbt::testing::read_file;
using qbt::testing::TempDir;
using qbt::testing::write_file;

// A client identifier as load_state() makes one when it needs a new one.
void expect_fresh_client(const std::string& client) {
    auto uuid = parse_uuid(client);
    // ASSERT_TRUE returns from this helper only, which keeps the lines below from reading an empty
    // optional; the calling test goes on.
    ASSERT_TRUE(uuid.has_value()) << client;
    EXPECT_EQ(uuid->text(), client);  // the 36-character lower-case form
    // Groups of 8 and 4 digits with a hyphen after each take up indexes 0 to 13, so index 14 is
    // the version digit, and 4 means a random UUID.
    EXPECT_EQ(client[14], '4') << client;
}

void expect_empty_maps(const CompanionState& s) {
    EXPECT_TRUE(s.packs.empty());
    EXPECT_TRUE(s.walks.empty());
    EXPECT_TRUE(s.timings.empty());
    EXPECT_TRUE(s.notes.empty());
}

TEST(StateFileTest, MissingFileGivesEmptyStateAndTheFirstSaveCreatesFolderAndFile) {
    TempDir dir;
    // Neither config nor the folder inside it exists yet, so the save has to create both levels.
    fs::path state_dir = dir / "config/Quorbit Companion";
    CompanionState first = load_state(state_dir);
    expect_fresh_client(first.client);
    expect_empty_maps(first);
    EXPECT_NE(load_state(state_dir).client, first.client) << "each load without a file makes a new identifier";
    EXPECT_FALSE(fs::exists(state_dir)) << "loading writes nothing";

    ASSERT_TRUE(save_state(first, state_dir).ok());
    EXPECT_EQ(read_file(state_dir / "qbt.json"),
              "{\"client\":\"" + first.client + "\",\"packs\":{},\"walks\":{},\"timings\":{},\"notes\":{}}");
    EXPECT_EQ(load_state(state_dir), first);
}

TEST(StateFileTest, UnreadableFilesGiveTheEmptyStateAndStayOnDisk) {
    // Only {} is a readable object here; it names no client and no maps, so it must end in the
    // same kind of state as the broken texts.
    for (std::string text : {"", "{}", "{\"client\":\"5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30\"} x",
                             "{\"walks\":{\"a\":1},\"walks\":{}}", "\x89PNG"}) {
        TempDir dir;
        write_file(dir / "qbt.json", text);
        CompanionState s = load_state(dir.path());
        expect_fresh_client(s.client);
        expect_empty_maps(s);
        EXPECT_EQ(read_file(dir / "qbt.json"), text);
    }
}

// None of these can be read as a state file, however well its start reads:
// each gives the empty state at once, without waiting or running out of
// memory. (A link to an endless device is left to the end-to-end test, which
// bounds the run: a reader that took it would fill the memory first.)
TEST(StateFileTest, EntriesThatAreNoStateFileGiveTheEmptyStateAtOnce) {
    const std::string valid_start = R"({"client":"5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30","walks":{"w":5}})";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
#ifndef _WIN32  // sparse only where the file system makes it so without asking
        {"a sparse file of 1 TiB",
         [&](const fs::path& p) {
             // The file starts with a complete object, and the extension adds zero bytes, which
             // are not JSON whitespace. If a reader took just the start, w would turn up in walks
             // and fail the empty-map check.
             write_file(p, valid_start);
             fs::resize_file(p, std::uintmax_t{1} << 40);
         }},
#endif
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir / "qbt.json");
        auto start = std::chrono::steady_clock::now();
        CompanionState s = load_state(dir.path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        expect_fresh_client(s.client);
        expect_empty_maps(s);
    }

#ifndef _WIN32
    // A FIFO that nobody writes to; the guard ends a wait that should not be.
    TempDir dir;
    // Declared after dir, so it is destroyed before the folder goes away. Opening a FIFO for
    // reading normally blocks until a writer opens it.
    qbt::testing::UnwrittenFifo fifo(dir / "qbt.json");
    CompanionState s = load_state(dir.path());
    expect_fresh_client(s.client);
    expect_empty_maps(s);
    EXPECT_FALSE(fifo.rescued()) << "loading waited for a writer";
    EXPECT_TRUE(fs::is_fifo(dir / "qbt.json"));
#endif
}

TEST(StateFileTest, StoredClientIsKeptOnlyWhenItReadsAsUuid) {
    // Other spellings of a UUID, such as braces or upper case, are kept letter for letter: the
    // saved file must hold the same text, not the lower-case form.
    const std::string kept[] = {
        "5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30",
        "5C3F3D2A-8A0E-4C1B-9F6E-2B7D4E1A9C30",
        "{5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30}",
        "urn:uuid:5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30",
        "5c3f3d2a8a0e4c1b9f6e2b7d4e1a9c30",
        "00000000-0000-0000-0000-000000000000",  // any version is accepted
    };
    const std::string replaced[] = {"", "client-1", "5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c3",
                                    " 5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30"};
    for (const auto& client : kept) {
        TempDir dir;
        std::string text = R"({"client":")" + client + R"(","walks":{"w":5}})";
        write_file(dir / "qbt.json", text);
        CompanionState s = load_state(dir.path());
        EXPECT_EQ(s.client, client);
        EXPECT_EQ(s.walks.at("w"), 5);
        ASSERT_TRUE(save_state(s, dir.path()).ok());
        EXPECT_NE(read_file(dir / "qbt.json").find("\"client\":\"" + client + "\""), std::string::npos);
    }
    for (const auto& client : replaced) {
        TempDir dir;
        write_file(dir / "qbt.json", R"({"client":")" + client + R"(","walks":{"w":5}})");
        CompanionState s = load_state(dir.path());
        expect_fresh_client(s.client);
        EXPECT_EQ(s.walks.at("w"), 5) << "the rest of the file still counts";
    }
}

TEST(StateFileTest, SaveLoadSaveIsByteIdenticalAndDropsUnknownMembers) {
    TempDir dir;
    write_file(dir / "qbt.json",
               " {\"extra\":{\"kept\":false},\"notes\":{\"b\":2,\"a\":1},"
               "\"client\":\"{5C3F3D2A-8A0E-4C1B-9F6E-2B7D4E1A9C30}\"}\n");
    CompanionState s = load_state(dir.path());
    ASSERT_TRUE(save_state(s, dir.path()).ok());
    std::string first = read_file(dir / "qbt.json");
    // The client keeps its braces and capitals, the notes come out sorted by key, and maps the
    // input lacked are written as {}.
    EXPECT_EQ(first,
              "{\"client\":\"{5C3F3D2A-8A0E-4C1B-9F6E-2B7D4E1A9C30}\",\"packs\":{},\"walks\":{},"
              "\"timings\":{},\"notes\":{\"a\":1,\"b\":2}}");

    CompanionState large = generation_state(3);
    ASSERT_TRUE(save_state(large, dir.path()).ok());
    std::string saved = read_file(dir / "qbt.json");
    CompanionState loaded = load_state(dir.path());
    EXPECT_EQ(loaded, large);
    ASSERT_TRUE(save_state(loaded, dir.path()).ok());
    EXPECT_EQ(read_file(dir / "qbt.json"), saved);
}

TEST(StateFileTest, SaveFailsWithTheFileSystemsError) {
    TempDir dir;
    write_file(dir / "occupied", "a file where the state folder should be");
    // The path names a regular file, so no folder can be created there.
    Status status = save_state(generation_state(1), dir / "occupied");
    ASSERT_FALSE(status.ok());
    // The whole message is compared, so it must be the system's text with nothing added, such as a
    // path.
    EXPECT_EQ(status.error().one_line(), platform::os_error_text(qbt::testing::kFileInTheWay));
}

}  // namespace
}  // namespace qbt::state
