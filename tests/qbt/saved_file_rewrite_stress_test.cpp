// An account file that the game rewrites again and again while the watch
// shares, end to end in process against the reference sync server. A
// thread plays the game; the watch's passes run on the main thread and race
// it for real, so now and then a pass takes the stamp of one version and
// reads another: the next one renamed in after the stamp, or a file the
// game has begun to rewrite in place. On ext4 the last-write time of a
// file being truncated changes only when the truncation ends, so a pass
// may even take the stamp of a file already cut short. Whatever a pass
// reads, no walk may be lost or sent twice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qbt/in_process_scenario.hpp"
#include "qbt/network_run.hpp"
#include "share/account_records.hpp"
#include "share/share_pass.hpp"
#include "support/fake_clock.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;

constexpr int kVersions = 800;
// How long an in-place save leaves the file half-written: short, for many
// saves in a second run (a pass that uploads misses a few of them).
constexpr auto kChunkPause = 2ms;
// The longest a renamed version stays in view before the next save: a few
// quick passes.
constexpr int kMaxDwellMicros = 40;
// How long before a save its file time is put: well past the quiet time.
constexpr auto kSavedAge = 60s;
// Far longer than a run takes; a game that never finishes ends the watch.
constexpr auto kGiveUp = 60s;

// How the game saves one version of the file.
enum class Save {
    emptied,   // in place: truncated to nothing, then written in two chunks
    cut_back,  // in place: cut back to the head it shares with the new version, then the rest written
    renamed,   // written to a temporary beside it, renamed over it
};

struct Version {
    int walks = 0;  // on maps 0 .. walks - 1
    std::size_t size = 0;
    Save save = Save::emptied;
    std::size_t cut = 0;                // in place: the file's length during the pause
    std::chrono::microseconds dwell{};  // renamed: how long it stays in view before the next save
};

// The account file with walks on maps 0 .. walks - 1 stamped `at`, as
// walks_text() writes it, built up a walk at a time: the walks asked for
// never shrink from one call to the next.
class GrowingFile {
public:
    explicit GrowingFile(std::int64_t at) : at_(at) {}
    std::string text(int walks) {
        for (; count_ < walks; ++count_) records_.walks += testing::walk_item(at_, count_);
        return testing::quorbit_file(records_);
    }

private:
    std::int64_t at_;
    int count_ = 0;
    testing::AccountRecords records_;
};

// The versions the game saves: each holds the walks of the one before and
// one or two more. Every other save is a rename, and the in-place saves
// between take turns at emptying the file and cutting it back.
std::vector<Version> game_plan(unsigned seed, std::int64_t at) {
    std::mt19937 rng(seed);
    GrowingFile file(at);
    std::vector<Version> plan;
    int walks = 0;
    std::string before;
    for (int v = 0; v < kVersions; ++v) {
        Version version;
        walks += std::uniform_int_distribution<int>(1, 2)(rng);
        version.walks = walks;
        const std::string text = file.text(walks);
        version.size = text.size();
        version.save = v % 2 == 1 ? Save::renamed : v % 4 == 0 ? Save::emptied : Save::cut_back;
        // In the head the version shares with the one before, inside the
        // walks list: the file cut there never parses.
        const auto head = static_cast<std::size_t>(
            std::mismatch(before.begin(), before.end(), text.begin(), text.end()).first - before.begin());
        const std::size_t length = version.save == Save::cut_back ? head : text.size();
        version.cut = std::uniform_int_distribution<std::size_t>(length / 4, length * 3 / 4)(rng);
        if (version.save == Save::renamed)
            version.dwell = std::chrono::microseconds(std::uniform_int_distribution<int>(0, kMaxDwellMicros)(rng));
        before = text;
        plan.push_back(version);
    }
    return plan;
}

// Writes all of `bytes` at `offset`.
void write_at(int fd, std::string_view bytes, std::size_t offset, const fs::path& file) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n <= 0) throw std::runtime_error("cannot write " + file.string());
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::size_t>(n);
    }
}

// Rewrites the file in place: down to its first version.cut bytes of the
// new text (truncated to nothing and written, or cut back to them), then,
// after `meanwhile` and the pause, the rest. Returns the file, still open.
int save_in_place(const fs::path& file, const Version& version, std::string_view text,
                  const std::function<void()>& meanwhile) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | (version.save == Save::emptied ? O_TRUNC : 0), 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    const auto resume = std::chrono::steady_clock::now() + kChunkPause;
    try {
        if (version.save == Save::emptied) write_at(fd, text.substr(0, version.cut), 0, file);
        else if (::ftruncate(fd, static_cast<off_t>(version.cut)) != 0)
            throw std::runtime_error("cannot cut back " + file.string());
        meanwhile();
        std::this_thread::sleep_until(resume);
        write_at(fd, text.substr(version.cut), version.cut, file);
        testing::set_modified(file, std::chrono::system_clock::now() - kSavedAge);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

// A whole version in a temporary file, its time already past the quiet
// time (the rename keeps it), its data on disk: ext4 writes a file's data
// out when a rename makes it replace another, so a file still unwritten
// would hold up the rename that puts it in place.
void write_temporary(const fs::path& temporary, const std::string& text) {
    testing::write_file(temporary, text);
    testing::set_modified(temporary, std::chrono::system_clock::now() - kSavedAge);
    const int fd = ::open(temporary.c_str(), O_RDONLY);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!flushed) throw std::runtime_error("cannot flush " + temporary.string());
}

struct GameReport {
    std::map<Save, int> saves;
    std::string error;  // empty when every save worked
};

// Plays the game on its own thread: saves each version in turn, then
// leaves `done` behind. It shares nothing with the test but the files; its
// report comes back through the future. While an in-place save pauses, the
// game writes the renamed version after it to its temporary and makes the
// text of the in-place one after that, so that the renamed version comes in
// as soon as the save ends: the in-place version is in view for a moment
// only, and a pass that stamps it then mostly reads the renamed one.
GameReport play_game(std::vector<Version> plan, std::int64_t at, fs::path file, fs::path done) {
    GameReport report;
    GrowingFile game_file(at);
    const fs::path temporary = file.string() + ".tmp";
    // An in-place save's file stays open until the next one's pause: the
    // rename that replaces it would otherwise free it, which on ext4 holds
    // the rename up long after it took effect.
    int replaced = -1;
    const auto let_go = [&] {
        if (replaced >= 0) ::close(replaced);
        replaced = -1;
    };
    // Sleeps as short as a dwell, not the default 50 µs longer.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    try {
        fs::create_directories(file.parent_path());
        std::string in_place_text = game_file.text(plan[0].walks);
        for (std::size_t v = 0; v < plan.size(); ++v) {
            if (plan[v].save == Save::renamed) {
                fs::rename(temporary, file);
            } else {
                const std::string text = std::move(in_place_text);
                const int saved = save_in_place(file, plan[v], text, [&] {
                    let_go();
                    if (v + 1 < plan.size()) write_temporary(temporary, game_file.text(plan[v + 1].walks));
                    if (v + 2 < plan.size()) in_place_text = game_file.text(plan[v + 2].walks);
                });
                let_go();
                replaced = saved;
            }
            ++report.saves[plan[v].save];
            std::this_thread::sleep_for(plan[v].dwell);
        }
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    let_go();
    testing::write_file(done, "");
    return report;
}

// The watch's clock: the monotonic time moves only on sleeps, so the
// pause after a failed pass goes by at once; the system time is the real
// one, which the file system stamps the game's writes with, so a file the
// game is writing is too fresh to be selected, as in a live run.
class RaceClock final : public Clock {
public:
    Monotonic::time_point monotonic_now() override { return monotonic_; }
    std::chrono::system_clock::time_point system_now() override {
        if (on_system_now) on_system_now();
        return std::chrono::system_clock::now();
    }
    void sleep_for(std::chrono::milliseconds duration) override {
        monotonic_ += duration;
        ++sleeps;
        if (on_sleep) on_sleep();
    }

    std::size_t sleeps = 0;
    std::function<void()> on_system_now;
    std::function<void()> on_sleep;

private:
    Monotonic::time_point monotonic_{std::chrono::hours(1000)};
};

// What the passes met, tallied on the main thread from the clock's hooks. A
// pass asks for the system time just before it takes the file's stamp and
// again right after a parse that worked. The file as the test sees it at
// the first call stands for the stamp; the walks shared so far, after the
// pass, tell the version it read.
struct PassTally {
    std::size_t failed = 0;   // the read failed: a half-written file
    std::size_t emptied = 0;  // read a file the game had truncated to nothing
    std::size_t newer = 0;    // read a version renamed in after the stamp
    std::size_t whole = 0;    // read the version it stamped
};

// The sum of N over the lines "Quorbit: shared N walk(s)" in `text`.
int walks_shared_in(const std::string& text) {
    const std::string head = "Quorbit: shared ";
    int sum = 0;
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
        sum += std::stoi(text.substr(at + head.size()));
    return sum;
}

// What the parser says of a file cut short inside the walks list.
const std::set<std::string> kCutShort = {
    "bad number", "expected , or }", "expected =", "expected ]", "unexpected character", "unsupported key",
    "unterminated string",
};

// "{message} (at byte {offset})" without its offset; the whole text when it
// has none.
std::string without_offset(const std::string& text) {
    const std::string mark = " (at byte ";
    const std::size_t at = text.rfind(mark);
    if (at == std::string::npos) return text;
    const std::string offset = text.substr(at + mark.size());
    if (offset.size() < 2 || offset.back() != ')' || offset.find_first_not_of("0123456789") != offset.size() - 1)
        return text;
    return text.substr(0, at);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t from = 0, end; from < text.size(); from = end + 1) {
        end = std::min(text.find('\n', from), text.size());
        lines.push_back(text.substr(from, end - from));
    }
    return lines;
}

class SavedFileRewriteStressTest : public testing::InProcessScenario {};

TEST_F(SavedFileRewriteStressTest, AFileRewrittenDuringManyPassesLosesAndRepeatsNoWalk) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The game's copy of the plan goes to its thread; this one stays here.
    const std::vector<Version> plan = game_plan(seed, now_);
    std::map<std::uintmax_t, std::size_t> version_of_size;
    std::map<int, std::size_t> version_of_walks;
    for (std::size_t v = 0; v < plan.size(); ++v) {
        version_of_size[plan[v].size] = v;
        version_of_walks[plan[v].walks] = v;
    }
    const fs::path file = file_of("A");
    const fs::path done = tmp_ / "game-done";
    testing::SyncServer server;

    RaceClock clock;
    testing::CapturedOutput output;
    NetworkEnvironment env(output, clock);
    PassTally tally;
    std::size_t calls_in_pass = 0;
    std::optional<std::uintmax_t> size_at_stamp;  // the file's size when the pass took its stamp
    std::optional<std::size_t> stamped;           // the finished version it stamped
    clock.on_system_now = [&] {
        if (++calls_in_pass != 1) return;
        std::error_code size_error, time_error;
        size_at_stamp = fs::file_size(file, size_error);
        const auto written = fs::last_write_time(file, time_error);
        if (size_error || time_error) size_at_stamp.reset();
        auto found = version_of_size.find(size_at_stamp.value_or(0));
        // A finished version carries a time past the quiet time.
        if (size_at_stamp && found != version_of_size.end() &&
            written < fs::file_time_type::clock::now() - 3s)
            stamped = found->second;
    };
    std::size_t output_seen = 0;
    int shared = 0;
    std::optional<GameReport> report;
    std::size_t passes_when_done = 0;
    std::size_t failures_when_done = 0;
    const auto started = std::chrono::steady_clock::now();
    auto player = std::async(std::launch::async, play_game, plan, now_, file, done);
    clock.on_sleep = [&] {
        const std::string fresh = output.err_text.substr(output_seen);
        output_seen = output.err_text.size();
        const int shared_before = shared;
        shared += walks_shared_in(fresh);
        tally.failed += count_of(fresh, "Quorbit sync: ");
        if (calls_in_pass == 2) {
            auto read = version_of_walks.find(shared);
            if (size_at_stamp == 0u || (stamped && shared == shared_before && plan[*stamped].walks > shared))
                ++tally.emptied;
            else if (stamped && read != version_of_walks.end() && read->second > *stamped)
                ++tally.newer;
            else if (stamped)
                ++tally.whole;
        }
        calls_in_pass = 0;
        size_at_stamp.reset();
        stamped.reset();
        if (!report && fs::exists(done)) {
            report = player.get();
            passes_when_done = clock.sleeps;
            failures_when_done = tally.failed;
            // Past the pause a failed pass may have begun, and a few more.
            env.watch_pass_limit = clock.sleeps + share::kShareRetryDelay / 5s + 5;
        }
        if (!report && std::chrono::steady_clock::now() - started > kGiveUp) env.watch_pass_limit = clock.sleeps;
    };
    env.watch_pass_limit = std::numeric_limits<std::size_t>::max();
    Options options;
    options.server = server.url("/");
    options.share = true;
    options.watch = true;
    ASSERT_TRUE(run_network(options, game(), env).ok());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    ASSERT_TRUE(report) << "the game did not finish within " << kGiveUp.count() << " s";
    EXPECT_EQ(report->error, "");
    EXPECT_EQ(read_file(file), walks_text(plan.back().walks));

    // Every walk of the last version stored once and remembered once.
    const int walks = plan.back().walks;
    EXPECT_EQ(stored_walks(server, walks), (std::map<std::size_t, int>{{1, walks}}));
    EXPECT_EQ(stored_maps(server).size(), static_cast<std::size_t>(walks));
    const std::string state = read_file(state_file());
    for (int map = 0; map < walks; ++map) EXPECT_EQ(count_of(state, "\"" + key_of(map) + "\""), 1u) << map;
    EXPECT_EQ(shared, walks);
    for (const auto& r : requests(server)) EXPECT_EQ(r, "POST /v1/walks 200");
    EXPECT_EQ(names_in(state_dir()), std::vector<std::string>{"qbt.json"});
    // Once the game is done the file is whole: no pass fails any more.
    EXPECT_EQ(tally.failed, failures_when_done);
    // A run where no pass met the game in the middle of a save tested
    // nothing (on this machine they meet it dozens of times a run).
    EXPECT_GT(tally.failed + tally.emptied + tally.newer, 0u) << "no pass read a file the game was saving";

    // Each line is a share or a failed read of a file cut short, the
    // failure printed twice: by the share step, then by the watch.
    EXPECT_EQ(output.out_text, "");
    const std::string shared_line = "Quorbit: shared ";
    const std::string not_shared = "Quorbit: walks not shared yet: ";
    const std::string cannot_read = "cannot read " + file.string() + ": ";
    const std::vector<std::string> lines = lines_of(output.err_text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind(shared_line, 0) == 0) {
            EXPECT_EQ(line, shared_line + std::to_string(std::stoi(line.substr(shared_line.size()))) + " walk(s)");
            continue;
        }
        ASSERT_EQ(line.rfind(not_shared + cannot_read, 0), 0u) << line;
        EXPECT_TRUE(kCutShort.contains(without_offset(line.substr((not_shared + cannot_read).size())))) << line;
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[++i], "Quorbit sync: " + line.substr(not_shared.size()));
    }

    std::printf("[count] rewrite stress (seed %u): %d versions (%d emptied and %d cut back in place, %d renamed), "
                "%zu passes (%zu after the game), %zu failed; reads of a half-written file: %zu (%zu failed, "
                "%zu emptied); reads of a version renamed in after the stamp: %zu; of the version stamped: %zu; "
                "%d walks; %.1f s\n",
                seed, kVersions, report->saves[Save::emptied], report->saves[Save::cut_back],
                report->saves[Save::renamed], clock.sleeps, clock.sleeps - passes_when_done, tally.failed,
                tally.failed + tally.emptied, tally.failed, tally.emptied, tally.newer, tally.whole, walks, seconds);
}

}  // namespace
}  // namespace qbt
