// Sharing killed at random moments: the test build of the program against
// the reference sync server, with accounts of more walks than one batch, so
// that every run saves qbt.json several times. After each kill qbt.json must
// be one complete state that remembers exactly the batches the server
// answered and the program saved; a record is sent again only when the kill
// fell between the server's answer and that save.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "share/account_records.hpp"
#include "state/companion_state.hpp"
#include "state/state_json.hpp"
#include "support/atomic_temporaries.hpp"
#include "support/kill_delay.hpp"
#include "support/process.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr int kAccounts = 3;
// One batch of 300 and one of 100 per account: six saves in a run.
constexpr int kWalksPerAccount = 400;
constexpr std::size_t kWalkBatch = 300;
constexpr int kKills = 80;
// The loop stops early rather than run for long on an overloaded machine.
constexpr auto kLoopLimit = 25s;

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The map numbers of the walks in one stored upload body, in order: each
// walk of the test has its own map.
std::vector<int> maps_in(const std::string& body) {
    std::vector<int> maps;
    const std::string field = "\"map\":";
    for (std::size_t at = body.find(field); at != std::string::npos; at = body.find(field, at + 1))
        maps.push_back(std::stoi(body.substr(at + field.size())));
    return maps;
}

// The size and last bytes of a file, for a message about a state file of
// megabytes.
std::string tail_of(const fs::path& path) {
    const std::string text = testing::read_file(path);
    const std::size_t tail = std::min<std::size_t>(text.size(), 60);
    return std::to_string(text.size()) + " bytes ending \"" + text.substr(text.size() - tail) + "\"";
}

// Where the kills landed, by what the run had done when it died.
struct Landings {
    int before_any_answer = 0;   // nothing stored, nothing remembered
    int between_saves = 0;       // every stored batch remembered
    int answer_not_saved = 0;    // the last stored batch not remembered: it will be sent again
    int completed = 0;           // runs that ended before their kill
    std::size_t resent_walks = 0;  // walks of batches stored but not remembered
    std::size_t temporaries_left = 0;  // temporary files of interrupted saves
};

class ShareKillTest : public ::testing::Test {
protected:
    ShareKillTest() {
        testing::write_file(game() / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "");
        testing::write_file(state_file(), "{\"client\":\"" + kClient +
                                              "\",\"packs\":{},\"walks\":{},\"timings\":{},\"notes\":{}}");
    }

    fs::path game() const { return tmp_ / "_forever_"; }
    fs::path state_file() const { return tmp_ / "config" / "Quorbit Companion" / "qbt.json"; }

    std::string walk_key(int map) const { return std::to_string(at_) + ":" + std::to_string(map) + ":1:2"; }

    // New walks for every account, replacing the ones the files held (all
    // of them remembered by now); written long enough ago to be read.
    void play_a_session() {
        for (int a = 0; a < kAccounts; ++a) {
            testing::AccountRecords records;
            records.walks = testing::walk_items(kWalksPerAccount, at_, next_map_);
            for (int i = 0; i < kWalksPerAccount; ++i) walks_.insert(walk_key(next_map_ + i));
            next_map_ += kWalksPerAccount;
            fs::path file = game() / "WTF" / "Account" / ("A" + std::to_string(a)) / "SavedVariables" / "Quorbit.lua";
            testing::write_file(file, testing::quorbit_file(records));
            testing::set_modified(file, std::chrono::system_clock::now() - 10s);
        }
    }

    // Runs the program against a fresh server until it ends or `limit`
    // passes, then stops the server, which finishes every request it took
    // first. Returns the run and the walk bodies the server stored.
    std::pair<testing::ProcessResult, std::vector<std::string>> run(std::chrono::milliseconds limit) {
        testing::SyncServer server;
        testing::ProcessOptions options;
        options.env = testing::clean_env((tmp_ / "home").string());
        options.env["XDG_CONFIG_HOME"] = (tmp_ / "config").string();
        options.timeout = limit;
        auto r = testing::run_process(
            {QBT_COMPANION_TESTCA, "--wow-dir", game().string(), "--server", server.url(), "--share"}, options);
        if (server.stop() != 0) throw std::runtime_error("the sync server did not stop cleanly");
        return {std::move(r), server.upload_bodies("walks")};
    }

    // The walks qbt.json remembers; nothing when it is not one complete
    // state of this test (client kept, no packs, timings or notes, each walk
    // one of the test's with its own time stamp).
    std::optional<std::set<std::string>> remembered() const {
        std::optional<state::CompanionState> loaded = state::state_from_json(testing::read_file(state_file()));
        if (!loaded || loaded->client != kClient || !loaded->packs.empty() || !loaded->timings.empty() ||
            !loaded->notes.empty())
            return std::nullopt;
        std::set<std::string> keys;
        for (const auto& [key, at] : loaded->walks) {
            if (at != at_ || !walks_.contains(key)) return std::nullopt;
            keys.insert(key);
        }
        return keys;
    }

    testing::TempDir tmp_;
    const std::int64_t at_ = unix_now() - 60;
    int next_map_ = 0;
    std::set<std::string> walks_;  // every walk the accounts ever held
};

TEST_F(ShareKillTest, KilledRunsRememberWholeAnsweredBatchesAndResendOnlyTheUnsaved) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));

    play_a_session();
    const auto started = std::chrono::steady_clock::now();
    auto [first, first_bodies] = run(60s);
    const auto first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                started);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(first_bodies.size(), 2u * kAccounts);
    ASSERT_EQ(remembered(), walks_);

    std::map<std::string, int> stored;  // walk key -> times the server stored it
    for (const std::string& body : first_bodies)
        for (int map : maps_in(body)) ++stored[walk_key(map)];
    testing::KillDelay delay(seed, static_cast<int>(first_ms.count()) * 6 / 5, 5, 5000);
    std::set<std::string> known = walks_;  // what qbt.json remembered after the last run
    std::set<fs::path> known_temps;
    Landings landed;
    int kills = 0;
    const auto loop_end = std::chrono::steady_clock::now() + kLoopLimit;
    while (kills < kKills && std::chrono::steady_clock::now() < loop_end) {
        if (known == walks_) play_a_session();

        const auto limit = delay.next();
        auto [r, bodies] = run(limit);
        const std::string at = "run " + std::to_string(kills + landed.completed) + ", kill due after " +
                               std::to_string(limit.count()) + " ms";
        // A run may end by itself just as its time is up; it is then no kill.
        const bool killed = r.signal == SIGKILL;
        if (killed) {
            ++kills;
        } else {
            ASSERT_EQ(r.exit_code, 0) << at << ": " << r.err;
        }

        // A kill leaves at most the temporary file of the save it interrupted.
        std::size_t new_temps = 0;
        for (const fs::path& temp : testing::atomic_temporaries(state_file().parent_path()))
            new_temps += known_temps.insert(temp).second;
        ASSERT_LE(new_temps, killed ? 1u : 0u) << at;
        landed.temporaries_left += new_temps;

        std::optional<std::set<std::string>> now_known = remembered();
        ASSERT_TRUE(now_known) << at << ": qbt.json is not a complete state: " << tail_of(state_file());
        for (const std::string& key : known) ASSERT_TRUE(now_known->contains(key)) << at << ": forgot " << key;

        // Every body the server stored holds walks not remembered before
        // and not sent earlier in this run; every one but the last was
        // answered and so must be remembered; the last wholly or not at all.
        std::set<std::string> sent;
        bool last_unsaved = false;
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            std::vector<int> maps = maps_in(bodies[b]);
            ASSERT_FALSE(maps.empty()) << at;
            ASSERT_LE(maps.size(), kWalkBatch) << at;
            std::size_t kept = 0;
            for (int map : maps) {
                const std::string key = walk_key(map);
                ASSERT_FALSE(known.contains(key)) << at << ": sent again though remembered: " << key;
                ASSERT_TRUE(sent.insert(key).second) << at << ": sent twice in one run: " << key;
                kept += now_known->contains(key);
                ++stored[key];
            }
            const bool last = b + 1 == bodies.size();
            if (last && kept == 0 && killed) {
                last_unsaved = true;
                landed.resent_walks += maps.size();
            } else {
                ASSERT_EQ(kept, maps.size()) << at << ": batch " << b << " of " << bodies.size()
                                             << " remembered in part or not at all";
            }
        }
        for (const std::string& key : *now_known) {
            if (!known.contains(key)) {
                ASSERT_TRUE(sent.contains(key)) << at << ": remembered but never sent: " << key;
            }
        }

        if (!killed) {
            ASSERT_EQ(*now_known, walks_) << at << ": a run to the end left walks unshared";
            ++landed.completed;
            delay.ran_to_the_end();
        } else if (last_unsaved) {
            ++landed.answer_not_saved;
        } else if (bodies.empty()) {
            ++landed.before_any_answer;
            delay.killed_before_any_change();
        } else {
            ++landed.between_saves;
        }
        known = std::move(*now_known);
    }

    // One run to the end shares what is left; then the server holds every
    // walk, and a walk twice only as often as a kill fell between the
    // answer to its batch and the save.
    auto [last, last_bodies] = run(60s);
    ASSERT_EQ(last.exit_code, 0) << last.err;
    ASSERT_EQ(remembered(), walks_);
    for (const std::string& body : last_bodies)
        for (int map : maps_in(body)) ++stored[walk_key(map)];
    std::size_t extra_copies = 0, twice = 0;
    for (const std::string& key : walks_) {
        auto found = stored.find(key);
        ASSERT_NE(found, stored.end()) << "never stored: " << key;
        extra_copies += static_cast<std::size_t>(found->second - 1);
        twice += found->second > 1;
    }
    EXPECT_EQ(stored.size(), walks_.size()) << "the server stored walks no account held";
    EXPECT_EQ(extra_copies, landed.resent_walks);

    // Temporary files of killed saves stay until a save finds them a minute
    // old (the pack kill test shows them removed); here they are younger.
    std::uintmax_t leftover_bytes = 0;
    for (const fs::path& temp : testing::atomic_temporaries(state_file().parent_path()))
        leftover_bytes += fs::file_size(temp);

    EXPECT_GE(kills, 10) << "the machine is too slow for this test's time limit";
    EXPECT_GT(landed.between_saves + landed.answer_not_saved, 0);
    std::printf("[count] share kill test: %d kills (seed %u): %d before any answer, %d between saves, "
                "%d between an answer and its save; %d runs completed; %zu walks, %zu stored more than once "
                "(%zu extra copies, all from unsaved answers); %zu temporary files left (%ju bytes)\n",
                kills, seed, landed.before_any_answer, landed.between_saves, landed.answer_not_saved,
                landed.completed, walks_.size(), twice, extra_copies, landed.temporaries_left, leftover_bytes);
}

}  // namespace
}  // namespace qbt
