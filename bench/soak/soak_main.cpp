// watch_soak [--hours H] [--new-records all|first-hour]
//
// The watch loop (qbt::run_network with --watch, --download-packs and
// --share) in process for H simulated hours (10 by default) of passes 5
// seconds apart, on an injected clock so that no pause waits. Requests go
// through the program's HTTPS client to the reference sync server, which is
// restarted every simulated hour with the next set of faults and a newer
// pack. Every 3 simulated minutes one of three accounts gains new records
// (with --new-records first-hour only during the first hour: what the
// resident size does then tells a leak from the records' own growth).
// After the last hour the server runs without faults for 181 more passes,
// long enough for a share pause (15 minutes) to end.
//
// Prints the resident size after each hour, the open descriptors and
// threads at the start, after the first hour and at the end, and how many of
// the written records the server's store holds at least once and how many
// copies beyond the first. Exits 1 if the resident size after the last hour
// exceeds that after the first by more than 1 MiB, if descriptors or threads
// at the end exceed those after the first hour, or if a record was never
// stored or the server did not start; 2 on a bad command line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "account_changes.hpp"
#include "fault_plan.hpp"
#include "process_counts.hpp"
#include "process_usage.hpp"
#include "qbt/network_run.hpp"
#include "soak_clock.hpp"
#include "soak_server.hpp"
#include "stored_records.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace qbt;
using namespace qbt::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kPassesPerHour = 720;
constexpr std::size_t kPassesPerChange = 36;  // 3 minutes
// A failure in the last pass of the last hour pauses sharing until 180
// passes later; the pass after that shares what is left.
constexpr std::size_t kFinalPasses = 181;
constexpr int kAccounts = 3;
constexpr std::int64_t kMiB = 1024 * 1024;

// The simulated time since the start, "h:mm:ss".
std::string clock_text(std::size_t passes) {
    const std::size_t s = passes * 5;
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%02zu:%02zu", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// The program's messages: failed passes printed with the simulated time,
// the rest only counted, so that the soak keeps nothing of them.
class SoakOutput final : public Output {
public:
    void out(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void err(std::string_view text) override {
        ++lines;
        if (text.starts_with("Quorbit sync: ")) {
            ++failed_passes;
            std::printf("  %s %.*s", clock_text(passes).c_str(), static_cast<int>(text.size()), text.data());
        }
    }
    std::size_t passes = 0;
    std::size_t lines = 0;
    std::size_t failed_passes = 0;
};

struct Counts {
    int descriptors = 0;
    int threads = 0;
    std::vector<std::string> targets;
};

Counts counts_now() { return {need(open_descriptors()), need(thread_count()), descriptor_targets()}; }

void print_targets(const char* when, const Counts& counts) {
    std::printf("descriptors %s:", when);
    for (const std::string& t : counts.targets) std::printf(" [%s]", t.c_str());
    std::printf("\n");
}

// The game folder with the addon installed and no account yet.
fs::path make_game(const fs::path& root) {
    const fs::path game = root / "game";
    testing::write_file(game / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "## Interface: 110000\n");
    return game;
}

// Prints one kind's tally; true when every record was stored.
bool report_kind(const char* kind, const StoreTally& t) {
    std::printf("%-9s written %zu, stored %zu, never stored %zu, stored more than once %zu (%zu extra copies)\n", kind,
                t.written, t.stored, t.never_stored.size(), t.records_stored_twice_or_more, t.extra_copies);
    for (std::size_t i = 0; i < t.never_stored.size() && i < 10; ++i)
        std::printf("  never stored: %s\n", t.never_stored[i].c_str());
    return t.never_stored.empty();
}

enum class NewRecords { all_hours, first_hour };

struct SoakOptions {
    int hours = 10;
    NewRecords new_records = NewRecords::all_hours;
};

// The bytes of the files in `folder` and below; 0 if it cannot be listed.
std::uintmax_t folder_bytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    return bytes;
}

int soak(const SoakOptions& soak_options) {
    const int hours = soak_options.hours;
    const double wall_start = wall_seconds();
    testing::TempDir root;
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path game = make_game(root.path());

    SoakClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    AccountChanges accounts(game, kAccounts, clock.system_now());
    SoakServer server(root / "server");
    server.restart(faults_of_hour(0), 1);
    std::printf("watch_soak: %d simulated hours of passes 5 s apart, %d accounts, new records %s; %s\n", hours,
                kAccounts, soak_options.new_records == NewRecords::all_hours ? "every hour" : "in the first hour only",
                load_average().c_str());
    std::printf("hour 1 faults: %s\n", describe_faults(faults_of_hour(0)).c_str());

    SoakOutput output;
    NetworkEnvironment env(output, clock);
    const std::size_t soak_passes = kPassesPerHour * static_cast<std::size_t>(hours);
    env.watch_pass_limit = soak_passes + kFinalPasses;
    Options options;
    options.server = server.url();
    options.download_packs = true;
    options.share = true;
    options.watch = true;

    const Counts start = counts_now();
    Counts first_hour, end;
    std::vector<std::int64_t> resident;  // after each hour
    clock.on_sleep = [&](std::size_t passes) {
        output.passes = passes;
        if (passes == *env.watch_pass_limit) end = counts_now();
        if (passes % kPassesPerHour == 0 && passes <= soak_passes) {
            const int hour = static_cast<int>(passes / kPassesPerHour);
            resident.push_back(need(resident_bytes()));
            if (hour == 1) first_hour = counts_now();
            std::printf("after hour %d: resident %.2f MiB, heap in use %.2f MiB; state file %.1f KiB, account files "
                        "%.1f KiB; %zu messages, %zu failed passes so far; wall %.1f s\n",
                        hour, mib(resident.back()), mib(heap_in_use()),
                        static_cast<double>(folder_bytes(root / "config")) / 1024,
                        static_cast<double>(folder_bytes(game / "WTF")) / 1024, output.lines, output.failed_passes,
                        wall_seconds() - wall_start);
            const std::vector<std::string> faults = hour < hours ? faults_of_hour(hour) : std::vector<std::string>{};
            if (hour < hours) std::printf("hour %d faults: %s\n", hour + 1, describe_faults(faults).c_str());
            else std::printf("final %zu passes: no faults\n", kFinalPasses);
            server.restart(faults, hour + 1);
        } else if (passes < soak_passes && passes % kPassesPerChange == kPassesPerChange / 2 &&
                   (soak_options.new_records == NewRecords::all_hours || passes < kPassesPerHour)) {
            accounts.add_records(clock.system_now());
        }
        std::fflush(stdout);
    };
    need(run_network(options, game, env));
    server.stop();

    const WrittenRecords& written = accounts.written();
    const std::string walks = server.stored("walks"), timings = server.stored("timings"), notes = server.stored("notes");
    bool all_stored = report_kind("walks", tally(written.walk_maps, count_values(walks, "\"map\":", ',')));
    all_stored &= report_kind("sightings", tally(written.sighting_routes, count_values(timings, "\"route\":\"", '"')));
    all_stored &= report_kind("flights", tally(written.flight_hops, count_values(timings, "\"hop\":\"", '"')));
    all_stored &= report_kind("notes", tally(written.note_ids, count_values(notes, "\"id\":\"", '"')));

    const std::int64_t growth = resident.back() - resident.front();
    std::printf("resident: after hour 1 %.2f MiB, after hour %d %.2f MiB, growth %+.3f MiB (limit +1 MiB)\n",
                mib(resident.front()), hours, mib(resident.back()), mib(growth));
    std::printf("descriptors: start %d, after hour 1 %d, end %d; threads: start %d, after hour 1 %d, end %d\n",
                start.descriptors, first_hour.descriptors, end.descriptors, start.threads, first_hour.threads,
                end.threads);
    if (start.descriptors != end.descriptors) {
        print_targets("at the start", start);
        print_targets("at the end", end);
    }
    std::printf("passes %zu, failed passes %zu, messages %zu; wall %.1f s; %s\n", *env.watch_pass_limit,
                output.failed_passes, output.lines, wall_seconds() - wall_start, load_average().c_str());

    // Descriptors and threads are held against the first hour, not the
    // start: the HTTP client, made after the start's count, holds libcurl's
    // multi handle and with it a socket pair, replaced (not added to) each
    // time a pass closes its connections.
    std::vector<std::string> failures;
    if (growth > kMiB) failures.push_back("resident memory grew by more than 1 MiB");
    if (end.descriptors > first_hour.descriptors) failures.push_back("open descriptors grew");
    if (end.threads > first_hour.threads) failures.push_back("threads grew");
    if (!all_stored) failures.push_back("records were never stored");
    for (const std::string& f : failures) std::printf("FAILED: %s\n", f.c_str());
    if (failures.empty()) std::printf("passed\n");
    return failures.empty() ? 0 : 1;
}

// The options, or nothing when the command line is not understood.
std::optional<SoakOptions> parse_options(int argc, char** argv) {
    SoakOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--hours") {
            char* end = nullptr;
            const long h = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || h < 1 || h > 1000) return std::nullopt;
            options.hours = static_cast<int>(h);
        } else if (name == "--new-records" && (value == "all" || value == "first-hour")) {
            options.new_records = value == "all" ? NewRecords::all_hours : NewRecords::first_hour;
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<SoakOptions> options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: watch_soak [--hours H] [--new-records all|first-hour]\n"
                             "  H from 1 to 1000, 10 by default; new records in every hour by default\n");
        return 2;
    }
    try {
        return soak(*options);
    } catch (const std::exception& e) {  // the sync server did not start
        std::fprintf(stderr, "watch_soak: %s\n", e.what());
        return 1;
    }
}
