// An account file that the game changes while a share pass works on it, end
// to end in process: a watch run on a fake clock against the reference sync
// server. The clock's system time is the hook: a share pass asks for it once
// just before it takes a file's stamp (to judge the quiet time) and once
// right after it parsed the file, so a test can change the file at either
// moment without anything in the program knowing about tests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qbt/in_process_scenario.hpp"
#include "qbt/network_run.hpp"
#include "support/fake_clock.hpp"
#include "sv/saved_files.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::replaced;

// A fake clock that calls `on_system_now` with the number of each call to
// system_now(), counting from 1, before answering it.
class HookedClock final : public Clock {
public:
    Monotonic::time_point monotonic_now() override { return fake.monotonic_now(); }
    std::chrono::system_clock::time_point system_now() override {
        ++system_calls;
        if (on_system_now) on_system_now(system_calls);
        return fake.system_now();
    }
    void sleep_for(std::chrono::milliseconds duration) override { fake.sleep_for(duration); }

    testing::FakeClock fake;
    std::size_t system_calls = 0;
    std::function<void(std::size_t call)> on_system_now;
};

// When, in the first pass, the file changes: the first pass's first call
// of system_now() comes just before it takes the file's stamp, its second
// right after the parse, before the uploads and before the file is recorded
// as handled with the stamp it was selected with.
enum class Moment : std::size_t { before_the_stamp = 1, after_the_read = 2 };

enum class Change {
    grows,          // two more walks (maps 0 .. 4)
    replaced,       // another account's walks (maps 10 .. 12)
    half_written,   // the first three of five walks, cut where an item ends
    over_the_limit, // grown, with a hole, to one byte over 64 MiB
    removed,
};

struct ChangeCase {
    const char* name;
    Change change;
    Moment moment;
    // After this many passes the game writes the whole file, walks 0 .. 4
    // (0: it leaves the change as it is).
    std::size_t finished_after;
    std::size_t passes;
    std::string err;  // "{cannot read}" is the parser's message on the half-written file
    std::vector<int> stored;  // the maps of the walks the server stored, sorted
    // Calls of system_now(): one per pass that looked at the file, one more
    // per parse that succeeded.
    std::size_t system_calls;
    std::vector<std::size_t> failed_passes;  // numbered from 0
};

class SavedFileChangeTest : public testing::InProcessScenario {
protected:
    // Applies `change` to account A's file, last written `when`.
    void apply(Change change, std::chrono::system_clock::time_point when) {
        const fs::path file = file_of("A");
        switch (change) {
        case Change::grows: write_account("A", walks_text(5), when); break;
        case Change::replaced: write_account("A", walks_text(3, 10), when); break;
        case Change::half_written: write_account("A", half_written(), when); break;
        case Change::over_the_limit:
            fs::resize_file(file, sv::kMaxSavedFileSize + 1);
            testing::set_modified(file, when);
            break;
        case Change::removed: fs::remove(file); break;
        }
    }

    // The whole file of five walks cut after the third, as a game that is
    // still writing leaves it.
    std::string half_written() const {
        const std::string whole = walks_text(5);
        return whole.substr(0, whole.find(testing::walk_item(now_, 3)));
    }
};

TEST_F(SavedFileChangeTest, AFileChangedDuringAPassLosesAndRepeatsNoWalk) {
    const std::string shared3 = "Quorbit: shared 3 walk(s)\n";
    const std::string shared2 = "Quorbit: shared 2 walk(s)\n";
    const std::string shared5 = "Quorbit: shared 5 walk(s)\n";
    const std::string failed = "Quorbit: walks not shared yet: {cannot read}\nQuorbit sync: {cannot read}\n";
    using M = Moment;
    const ChangeCase cases[] = {
        // Read as changed; the next pass finds the stamp it recorded and
        // leaves the file alone.
        {"grows before the stamp", Change::grows, M::before_the_stamp, 0, 3, shared5, {0, 1, 2, 3, 4}, 4, {}},
        // Recorded with the stamp it was selected with, so the next pass
        // reads it again and sends only what is new.
        {"grows after the read", Change::grows, M::after_the_read, 0, 3, shared3 + shared2, {0, 1, 2, 3, 4}, 5, {}},
        {"replaced before the stamp", Change::replaced, M::before_the_stamp, 0, 3, shared3, {10, 11, 12}, 4, {}},
        {"replaced after the read", Change::replaced, M::after_the_read, 0, 3, shared3 + shared3,
         {0, 1, 2, 10, 11, 12}, 5, {}},
        // Not recorded: the pass 900 s later reads it again and fails the
        // same way; the one after the game finished the file shares it all.
        {"half-written before the stamp", Change::half_written, M::before_the_stamp, 181, 362,
         failed + failed + shared5, {0, 1, 2, 3, 4}, 5, {0, 180}},
        {"half-written after the read", Change::half_written, M::after_the_read, 2, 183, shared3 + failed + shared2,
         {0, 1, 2, 3, 4}, 6, {1}},
        // Too large, or gone, when the stamp is taken: skipped without a word
        // until the game writes it again.
        {"over the limit before the stamp", Change::over_the_limit, M::before_the_stamp, 1, 3, shared5,
         {0, 1, 2, 3, 4}, 4, {}},
        {"over the limit after the read", Change::over_the_limit, M::after_the_read, 2, 4, shared3 + shared2,
         {0, 1, 2, 3, 4}, 6, {}},
        {"removed before the stamp", Change::removed, M::before_the_stamp, 1, 3, shared5, {0, 1, 2, 3, 4}, 4, {}},
        // Gone, the file is not even listed: pass 1 does not look at it.
        {"removed after the read", Change::removed, M::after_the_read, 2, 4, shared3 + shared2, {0, 1, 2, 3, 4}, 5,
         {}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_fresh_state();
        write_account("A", walks_text(3));
        testing::SyncServer server;

        HookedClock clock;
        clock.fake.set_system(std::chrono::system_clock::now());
        clock.on_system_now = [&](std::size_t call) {
            if (call == static_cast<std::size_t>(c.moment)) apply(c.change, clock.fake.system_now() - 8s);
        };
        // qbt.json after each pass, and before the first.
        std::vector<std::string> states{read_file(state_file())};
        clock.fake.on_sleep = [&](std::size_t count) {
            states.push_back(read_file(state_file()));
            if (count == c.finished_after) write_account("A", walks_text(5), clock.fake.system_now() - 5s);
        };
        testing::CapturedOutput output;
        NetworkEnvironment env(output, clock);
        env.watch_pass_limit = c.passes;
        Options options;
        options.server = server.url("/");
        options.share = true;
        options.watch = true;
        ASSERT_TRUE(run_network(options, game(), env).ok());

        const std::string cannot_read = "cannot read " + file_of("A").string() +
                                        ": unexpected character (at byte " +
                                        std::to_string(half_written().size()) + ")";
        EXPECT_EQ(output.err_text, replaced(c.err, "{cannot read}", cannot_read));
        EXPECT_EQ(output.out_text, "");
        EXPECT_EQ(stored_maps(server), c.stored);
        for (int map : c.stored) EXPECT_EQ(count_of(states.back(), "\"" + key_of(map) + "\""), 1u) << map;
        EXPECT_EQ(clock.system_calls, c.system_calls);
        for (std::size_t pass : c.failed_passes)
            EXPECT_EQ(states[pass + 1], states[pass]) << "qbt.json changed in failed pass " << pass;
        for (const auto& r : requests(server)) EXPECT_EQ(r, "POST /v1/walks 200");
        EXPECT_EQ(names_in(state_dir()), std::vector<std::string>{"qbt.json"});
    }
}

}  // namespace
}  // namespace qbt
