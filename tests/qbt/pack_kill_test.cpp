// Pack installs killed at random moments: the test build of the program
// against the reference sync server, which serves a newer pack after every
// complete install. After each kill the game folder and the state must hold
// what a later run can build on: Shared.lua and the .toc each one complete
// version, the .toc never ahead of Shared.lua, qbt.json one complete state,
// nothing older than before. A run to the end repairs what a kill left.
#include <gtest/gtest.h>

#include <openssl/evp.h>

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

#include "pack_generator.hpp"
#include "packs/pack_check.hpp"
#include "packs/shared_files.hpp"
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
using packs::kSharedPackName;

const std::string kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Large enough that writing Shared.lua (about 1.5 times the pack) takes
// some milliseconds even on a quick machine.
constexpr std::size_t kPackBytes = 2u << 20;
constexpr int kKills = 100;
// The loop stops early rather than run for long on an overloaded machine.
constexpr auto kLoopLimit = 25s;

// The entity tag the sync server gives a pack: the first 16 bytes of its
// SHA-256 in lower-case hex, quoted.
std::string server_etag(std::string_view content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
    std::string tag = "\"";
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        static constexpr char hex[] = "0123456789abcdef";
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 15];
    }
    return tag + "\"";
}

// What one pack version leaves behind when its install runs to the end;
// version 0 stands for nothing installed and nothing recorded.
struct Expected {
    std::string pack;                // the pack as served
    std::optional<std::string> lua;  // Shared.lua; nothing when absent
    std::optional<std::string> toc;
    state::CompanionState state;     // qbt.json, read back
    std::string state_text;          // qbt.json as written
};

// The expected files of each version, made by the program's own writers
// from the benchmark generator's pack with its version changed.
class Versions {
public:
    Versions() : base_(bench::generate_pack(kPackBytes)) {
        if (base_.find(kVersionField) == std::string::npos) throw std::runtime_error("the generator's pack changed");
    }

    const Expected& of(std::int64_t version) {
        auto found = cache_.find(version);
        if (found != cache_.end()) return found->second;
        Expected e;
        e.state.client = kClient;
        if (version != 0) {
            e.pack = base_;
            e.pack.replace(e.pack.find(kVersionField), kVersionField.size(),
                           "\"version\":" + std::to_string(version));
            auto pack = packs::read_pack(e.pack, kSharedPackName);
            if (!pack.ok()) throw std::runtime_error(pack.error().one_line());
            auto lua = packs::build_shared_lua(kSharedPackName, pack->version, pack->source, pack->value());
            if (!lua.ok()) throw std::runtime_error(lua.error().one_line());
            e.lua = std::move(*lua);
            e.toc = packs::build_shared_toc(version);
            e.state.packs[std::string(kSharedPackName)] = state::PackEntry{server_etag(e.pack), version};
        }
        e.state_text = state::state_to_json(e.state);
        return cache_.emplace(version, std::move(e)).first->second;
    }

    // Forgets the versions below `version`.
    void drop_below(std::int64_t version) { cache_.erase(cache_.begin(), cache_.lower_bound(version)); }

private:
    static constexpr std::string_view kVersionField = "\"version\":20240501";
    std::string base_;
    std::map<std::int64_t, Expected> cache_;
};

// The content of `path`, or nothing when there is no such file.
std::optional<std::string> content_of(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    return testing::read_file(path);
}

// Where the kills landed, by what the run had changed when it died.
struct Landings {
    int before_any_write = 0;     // nothing changed, no temporary file
    int writing_shared_lua = 0;   // a new temporary file, Shared.lua as it was
    int before_toc = 0;           // Shared.lua new, the .toc old (written or not yet)
    int before_state = 0;         // both files new, qbt.json old
    int after_state = 0;          // all three new
    int completed = 0;            // runs that ended before their kill
    int repaired = 0;             // completed runs that began with the .toc behind
};

class PackKillTest : public ::testing::Test {
protected:
    PackKillTest() {
        fs::create_directories(game() / "WTF");
        testing::write_file(game() / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "");
        testing::write_file(state_file(), versions_.of(0).state_text);
    }

    fs::path game() const { return tmp_ / "_forever_"; }
    fs::path shared_dir() const { return game() / "Interface" / "AddOns" / "Quorbit_Shared"; }
    fs::path state_dir() const { return tmp_ / "config" / "Quorbit Companion"; }
    fs::path state_file() const { return state_dir() / "qbt.json"; }

    // Serves `version` from now on; the server reads the file at each
    // request, so it is replaced whole.
    void serve(std::int64_t version) {
        testing::write_file(tmp_ / "pack.json.new", versions_.of(version).pack);
        fs::rename(tmp_ / "pack.json.new", tmp_ / "pack.json");
    }

    testing::ProcessResult run(std::chrono::milliseconds limit) {
        testing::ProcessOptions options;
        options.env = testing::clean_env((tmp_ / "home").string());
        options.env["XDG_CONFIG_HOME"] = (tmp_ / "config").string();
        options.timeout = limit;
        return testing::run_process(
            {QBT_COMPANION_TESTCA, "--wow-dir", game().string(), "--server", server_.url(), "--download-packs"},
            options);
    }

    // The version whose Shared.lua, .toc or state the file holds, of the
    // two it may hold; -1 when it holds neither.
    template <typename Field>
    std::int64_t which(const std::optional<std::string>& found, std::int64_t old_version, std::int64_t new_version,
                       Field field) {
        for (std::int64_t v : {new_version, old_version})
            if (found == field(versions_.of(v))) return v;
        return -1;
    }

    // The version whose state qbt.json holds, read back whole, of the two it
    // may hold; -1 when it is absent, no complete state, or neither.
    std::int64_t recorded_version(std::int64_t old_version, std::int64_t new_version) {
        std::optional<std::string> text = content_of(state_file());
        if (!text) return -1;
        std::optional<state::CompanionState> loaded = state::state_from_json(*text);
        if (!loaded) return -1;
        for (std::int64_t v : {new_version, old_version})
            if (*loaded == versions_.of(v).state) return v;
        return -1;
    }

    testing::TempDir tmp_;
    Versions versions_;
    testing::SyncServer server_{{"--pack", (tmp_ / "pack.json").string()}};
};

TEST_F(PackKillTest, KilledInstallsLeaveCompleteFilesInOrderAndTheNextRunRepairs) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));

    // An unkilled run first: it must install, and its length is the first
    // guess at how long a run takes.
    std::int64_t serving = 1;
    serve(serving);
    const auto started = std::chrono::steady_clock::now();
    auto first = run(60s);
    const auto first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                started);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(content_of(shared_dir() / "Shared.lua"), versions_.of(1).lua);
    ASSERT_EQ(content_of(shared_dir() / "Quorbit_Shared.toc"), versions_.of(1).toc);
    ASSERT_EQ(recorded_version(0, 1), 1);

    testing::KillDelay delay(seed, static_cast<int>(first_ms.count()) * 6 / 5, 5, 5000);
    std::int64_t lua = 1, toc = 1, recorded = 1;
    std::set<fs::path> known_temps;
    Landings landed;
    int kills = 0;
    const auto loop_end = std::chrono::steady_clock::now() + kLoopLimit;
    while (kills < kKills && std::chrono::steady_clock::now() < loop_end) {
        // A newer version only once the last one is wholly in place: a run
        // after a kill must finish the same version's install.
        if (lua == serving && toc == serving && recorded == serving) serve(++serving);
        versions_.drop_below(std::min({lua, toc, recorded}));
        const bool began_behind = toc < lua;

        const auto limit = delay.next();
        auto r = run(limit);
        const std::string at = "run " + std::to_string(kills + landed.completed) + ", kill due after " +
                               std::to_string(limit.count()) + " ms";
        // A run may end by itself just as its time is up; it is then no kill.
        const bool killed = r.signal == SIGKILL;
        if (killed) {
            ++kills;
        } else {
            ASSERT_EQ(r.exit_code, 0) << at << ": " << r.err;
        }

        const std::int64_t new_lua = which(content_of(shared_dir() / "Shared.lua"), lua, serving,
                                           [](const Expected& e) -> const auto& { return e.lua; });
        const std::int64_t new_toc = which(content_of(shared_dir() / "Quorbit_Shared.toc"), toc, serving,
                                           [](const Expected& e) -> const auto& { return e.toc; });
        const std::int64_t new_recorded = recorded_version(recorded, serving);
        ASSERT_NE(new_lua, -1) << at << ": Shared.lua is neither version " << lua << " nor " << serving;
        ASSERT_NE(new_toc, -1) << at << ": the .toc is neither version " << toc << " nor " << serving;
        ASSERT_NE(new_recorded, -1) << at << ": qbt.json is neither the state of version " << recorded << " nor "
                                    << serving << ": " << content_of(state_file()).value_or("(absent)").substr(0, 300);
        ASSERT_LE(new_toc, new_lua) << at << ": the .toc names a version Shared.lua does not hold";
        ASSERT_LE(new_recorded, new_toc) << at << ": qbt.json records a version not installed";

        // A kill leaves at most the temporary file of the replacement it
        // interrupted, holding the start of that replacement's text.
        std::set<fs::path> new_temps;
        for (const fs::path& dir : {shared_dir(), state_dir()})
            for (const fs::path& temp : testing::atomic_temporaries(dir))
                if (!known_temps.contains(temp)) new_temps.insert(temp);
        ASSERT_LE(new_temps.size(), killed ? 1u : 0u) << at;
        bool temp_in_game = false;
        for (const fs::path& temp : new_temps) {
            const std::string text = testing::read_file(temp);
            const Expected& e = versions_.of(serving);
            temp_in_game = temp.parent_path() == shared_dir();
            const bool a_start = temp_in_game ? e.lua->starts_with(text) || e.toc->starts_with(text)
                                              : e.state_text.starts_with(text);
            EXPECT_TRUE(a_start) << at << ": " << temp << " holds " << text.size() << " bytes of something else";
            known_temps.insert(temp);
        }

        const bool changed = new_lua != lua || new_toc != toc || new_recorded != recorded || !new_temps.empty();
        if (!killed) {
            ASSERT_EQ(new_lua, serving) << at;
            ASSERT_EQ(new_toc, serving) << at;
            ASSERT_EQ(new_recorded, serving) << at;
            ++landed.completed;
            if (began_behind) ++landed.repaired;
            delay.ran_to_the_end();
        } else {
            if (new_recorded != recorded) {
                ++landed.after_state;
            } else if (new_toc != toc) {
                ++landed.before_state;
            } else if (new_lua != lua) {
                ++landed.before_toc;
            } else if (temp_in_game) {
                ++landed.writing_shared_lua;
            } else {
                ++landed.before_any_write;
            }
            if (!changed) delay.killed_before_any_change();
        }
        lua = new_lua, toc = new_toc, recorded = new_recorded;
    }

    // One run to the end installs the version served, whatever the last
    // kill left, and records it.
    const bool began_behind = toc < lua;
    auto last = run(60s);
    ASSERT_EQ(last.exit_code, 0) << last.err;
    EXPECT_EQ(content_of(shared_dir() / "Shared.lua"), versions_.of(serving).lua);
    EXPECT_EQ(content_of(shared_dir() / "Quorbit_Shared.toc"), versions_.of(serving).toc);
    EXPECT_EQ(recorded_version(recorded, serving), serving);
    if (began_behind) ++landed.repaired;

    // Temporary files of killed replacements stay beside Shared.lua and
    // qbt.json, named so that nothing reads them, until a replacement in
    // their folder finds them a minute old: then it removes them. Aged here
    // by two minutes, they must all be gone after the next install.
    std::uintmax_t leftover_bytes = 0;
    std::size_t leftovers = 0;
    const auto two_minutes_ago = std::chrono::system_clock::now() - 2min;
    for (const fs::path& dir : {shared_dir(), state_dir()})
        for (const fs::path& temp : testing::atomic_temporaries(dir)) {
            leftover_bytes += fs::file_size(temp);
            ++leftovers;
            testing::set_modified(temp, two_minutes_ago);
        }
    serve(++serving);
    auto sweeping = run(60s);
    ASSERT_EQ(sweeping.exit_code, 0) << sweeping.err;
    EXPECT_EQ(content_of(shared_dir() / "Shared.lua"), versions_.of(serving).lua);
    for (const fs::path& dir : {shared_dir(), state_dir()})
        EXPECT_EQ(testing::atomic_temporaries(dir), std::set<fs::path>{}) << "left in " << dir;

    // Kills that all came before any write, or none that came inside an
    // install, would prove little.
    EXPECT_GE(kills, 10) << "the machine is too slow for this test's time limit";
    EXPECT_GT(landed.writing_shared_lua + landed.before_toc + landed.before_state, 0);
    std::printf("[count] pack kill test: %d kills (seed %u): %d before any write, %d writing Shared.lua, "
                "%d with the .toc behind Shared.lua, %d before qbt.json, %d after it; "
                "%d runs completed (%d of them repairs); %d versions; %zu temporary files left (%ju bytes)\n",
                kills, seed, landed.before_any_write, landed.writing_shared_lua, landed.before_toc,
                landed.before_state, landed.after_state, landed.completed, landed.repaired,
                static_cast<int>(serving), leftovers, leftover_bytes);
}

}  // namespace
}  // namespace qbt
