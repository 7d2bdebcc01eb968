// share-bench-watch idle GAME PASSES ROUNDS [SERVER]
// share-bench-watch memory GAME IDLE_PASSES [SERVER]
//
// The watch run's share passes in process, as run_network() makes them
// (qbt::run_sync_pass with sharing only, then 5 seconds on the clock), with
// an injected clock so that no pass waits. Requests go to the sync server
// at SERVER through the program's HTTPS client, or, without SERVER, to a
// client that answers 200 at once. The state is saved in a fresh folder
// under the system's temporary folder, removed at the end.
//
// idle: after a first pass that shares every account of GAME, ROUNDS times
// PASSES passes with nothing changed; prints the median CPU time a pass.
// memory: the resident size before the first pass, after it, and after
// IDLE_PASSES idle passes, and how much of it the state holds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "counting_client.hpp"
#include "platform/memory.hpp"
#include "process_usage.hpp"
#include "qbt/network_run.hpp"
#include "state/state_file.hpp"
#include "support/fake_clock.hpp"

namespace {

using namespace qbt;
using namespace qbt::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One watch run's context, its clock, output and client.
class WatchRun {
public:
    WatchRun(fs::path game, std::string server) : game_(std::move(game)), server_(std::move(server)) {
        std::string pattern = (fs::temp_directory_path() / "share-bench-watch.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
        folder_ = pattern;
        clock_.set_system(std::chrono::system_clock::now());
        std::unique_ptr<net::HttpClient> inner;
        if (!server_.empty()) {
            inner = net::build_http_client();
            if (!inner) fail("no HTTP client");
        } else {
            server_ = "https://sync.invalid";
        }
        auto counting = std::make_unique<CountingClient>(std::move(inner));
        client_ = counting.get();
        const fs::path state_dir = folder_ / "Quorbit Companion";
        context_ = std::make_unique<SyncContext>(SyncContext{
            .state_dir = state_dir,
            .state = state::load_state(state_dir),
            .next_pack_time = clock_.monotonic_now(),
            .next_share_time = clock_.monotonic_now(),
            .http_client = std::move(counting),
            .handled_files = {},
            .output = output_,
            .clock = clock_,
        });
    }
    ~WatchRun() {
        context_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // One pass of the watch loop: the sync pass, then the pause on the clock.
    void pass() {
        need(run_sync_pass(*context_, game_, server_, false, true));
        clock_.advance(5s);
    }

    SyncContext& context() { return *context_; }
    const CountingClient& client() const { return *client_; }
    const std::string& messages() const { return output_.err_text; }

private:
    fs::path game_;
    std::string server_;
    fs::path folder_;
    testing::FakeClock clock_;
    testing::CapturedOutput output_;
    CountingClient* client_ = nullptr;
    std::unique_ptr<SyncContext> context_;
};

// The first pass shares every file; it must have answered requests and
// recorded every file as handled.
void first_pass(WatchRun& run, const fs::path& game) {
    run.pass();
    const std::size_t files = sv::find_saved_variables_files(game).size();
    if (run.client().requests == 0 || run.context().handled_files.size() != files)
        fail("the first pass handled " + std::to_string(run.context().handled_files.size()) + " of " +
             std::to_string(files) + " files with " + std::to_string(run.client().requests) + " requests");
}

// Idle passes must send nothing and write nothing.
void check_idle(const WatchRun& run, std::size_t requests, std::size_t message_bytes) {
    if (run.client().requests != requests || run.messages().size() != message_bytes)
        fail("an idle pass sent requests or wrote messages");
}

int idle(const fs::path& game, int passes, int rounds, const std::string& server) {
    WatchRun run(game, server);
    first_pass(run, game);
    const std::size_t requests = run.client().requests, message_bytes = run.messages().size();
    std::uintmax_t bytes = 0;
    for (const fs::path& f : sv::find_saved_variables_files(game)) bytes += fs::file_size(f);

    // Reading the counter counts too: its own share is taken out.
    const std::int64_t read_before = need(bytes_read());
    const std::int64_t counter_read = need(bytes_read()) - read_before;
    std::vector<double> cpu, wall;
    for (int r = 0; r < rounds; ++r) {
        const double cpu_start = cpu_seconds(), wall_start = wall_seconds();
        for (int p = 0; p < passes; ++p) run.pass();
        cpu.push_back((cpu_seconds() - cpu_start) / passes);
        wall.push_back((wall_seconds() - wall_start) / passes);
    }
    const std::int64_t read_during = need(bytes_read()) - read_before - 2 * counter_read;
    check_idle(run, requests, message_bytes);
    const double per_pass = median(cpu);
    std::printf("idle passes: %zu accounts (%.1f MiB of files, shared by the first pass in %zu requests), %d rounds "
                "of %d passes; %s\n",
                run.context().handled_files.size(), mib(static_cast<std::int64_t>(bytes)), requests, rounds, passes,
                load_average().c_str());
    std::printf("idle pass: CPU %.1f us, wall %.1f us (medians of the rounds' means); bytes read by all %d idle "
                "passes: %lld\n",
                per_pass * 1e6, median(wall) * 1e6, rounds * passes, static_cast<long long>(read_during));
    std::printf("goal: an idle pass under 1 ms of CPU: %.3f ms: %s\n", per_pass * 1e3, per_pass < 1e-3 ? "met" : "not met");
    return 0;
}

// The state's maps dropped: the heap bytes they held.
std::int64_t drop_state(state::CompanionState& state) {
    const std::int64_t before = heap_in_use();
    state::RememberedMap().swap(state.walks);
    state::RememberedMap().swap(state.timings);
    state::RememberedMap().swap(state.notes);
    return before - heap_in_use();
}

int memory(const fs::path& game, int idle_passes, const std::string& server) {
    std::uintmax_t largest = 0;
    for (const fs::path& f : sv::find_saved_variables_files(game)) largest = std::max(largest, fs::file_size(f));
    WatchRun run(game, server);
    const std::int64_t before = need(resident_bytes());
    need(reset_peak_resident());
    first_pass(run, game);
    const std::int64_t after_first = need(resident_bytes()), peak = need(peak_resident_bytes());
    const std::size_t requests = run.client().requests, message_bytes = run.messages().size();
    for (int p = 0; p < idle_passes; ++p) run.pass();
    check_idle(run, requests, message_bytes);
    const std::int64_t after_idle = need(resident_bytes());
    const state::CompanionState& s = run.context().state;
    const std::size_t entries = s.walks.size() + s.timings.size() + s.notes.size();
    const std::int64_t state_heap = drop_state(run.context().state);
    platform::release_free_memory();
    const std::int64_t without_state = need(resident_bytes());

    auto line = [&](const char* when, std::int64_t rss) {
        const std::int64_t above = rss - before;
        std::printf("resident %s: %.1f MiB, %+.1f MiB against before the first pass; goal: back within 2 MiB: %s\n",
                    when, mib(rss), mib(above), above <= 2 * 1048576 ? "met" : "not met");
    };
    std::printf("memory: one account, a %.1f MiB file, shared in %zu requests%s; %s\n",
                mib(static_cast<std::int64_t>(largest)), requests,
                server.empty() ? " to a client that answers at once" : " to the sync server", load_average().c_str());
    std::printf("resident before the first pass: %.1f MiB; the first pass's peak: %.1f MiB\n", mib(before), mib(peak));
    line("after the first pass", after_first);
    line(("after " + std::to_string(idle_passes) + " idle passes").c_str(), after_idle);
    std::printf("the state holds %zu entries in %.1f MiB of heap; resident without them (maps dropped, free memory "
                "given back): %.1f MiB, %+.1f MiB against before the first pass\n",
                entries, mib(state_heap), mib(without_state), mib(without_state - before));
    std::printf("goal: back within 2 MiB of before the first pass, the state's own memory left out: %s\n",
                without_state - before <= 2 * 1048576 ? "met" : "not met");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "idle" && (argc == 5 || argc == 6))
        return idle(argv[2], std::max(1, std::atoi(argv[3])), std::max(1, std::atoi(argv[4])), argc == 6 ? argv[5] : "");
    if (mode == "memory" && (argc == 4 || argc == 5))
        return memory(argv[2], std::max(0, std::atoi(argv[3])), argc == 5 ? argv[4] : "");
    std::fprintf(stderr,
                 "usage: share-bench-watch idle GAME PASSES ROUNDS [SERVER]\n"
                 "       share-bench-watch memory GAME IDLE_PASSES [SERVER]\n");
    return 2;
}
