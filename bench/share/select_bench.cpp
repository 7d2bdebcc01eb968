// share-bench-select GAME ROUNDS WALKS SIGHTINGS FLIGHTS NOTES [STATE_PARENT...]
//
// The share pass's own work on the accounts of GAME, in one process, against
// the parse of the same files: each round reads and parses every file
// (sv::read_saved_file) and shares it in memory (the selections, every
// request body, the remembered keys; nothing sent, nothing saved), starting
// from an empty state; each step's CPU time is taken. Checks that the first round selects exactly the
// records generated (WALKS walks, NOTES notes, and of the SIGHTINGS
// sightings and FLIGHTS flight times the first 500 of each kind per file),
// each under a key of its own. Then the memory of one parse, of the largest
// body and of the state; and, in a fresh folder under each STATE_PARENT,
// the state's saves of one pass replayed. Prints the medians of ROUNDS.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file_in_memory.hpp"
#include "memory_figures.hpp"
#include "number_text.hpp"
#include "platform/memory.hpp"
#include "process_usage.hpp"
#include "share/timings.hpp"
#include "state/state_json.hpp"
#include "state_saves.hpp"
#include "sv/saved_files.hpp"

namespace {

using namespace qbt;
using namespace qbt::bench;
namespace fs = std::filesystem;

struct Expected {
    std::size_t walks, sightings, flights, notes;
};

struct Round {
    double parse = 0;
    StepTimes times;
    std::vector<RequestShape> requests;
    Expected selected{0, 0, 0, 0};
    std::size_t sightings_saved = 0, flights_saved = 0;  // in the files, checked on the first round
    state::CompanionState state;
};

Round run_round(const std::vector<fs::path>& files, bool count_saved) {
    Round round;
    round.state.client = "0f8fad5b-d9cb-469f-a165-70867728950e";
    for (const fs::path& path : files) {
        double start = cpu_seconds();
        {
            sv::SavedFile file = read_account_file(path);
            round.parse += cpu_seconds() - start;
            FileShare share = share_in_memory(file, round.state);
            round.times += share.times;
            round.requests.insert(round.requests.end(), share.requests.begin(), share.requests.end());
            round.selected.walks += share.walks;
            round.selected.notes += share.notes;
            round.selected.sightings += share.sightings;
            round.selected.flights += share.flights;
            if (count_saved) {
                // The cap: the first 500 of each kind that the file holds.
                const std::size_t sightings = share::read_sightings(sv::saved_table(file)).size();
                const std::size_t flights = share::read_flight_times(sv::saved_table(file)).size();
                round.sightings_saved += sightings;
                round.flights_saved += flights;
                if (share.sightings != std::min(sightings, share::kTimingsPerPass) ||
                    share.flights != std::min(flights, share::kTimingsPerPass))
                    fail(path.string() + ": selected " + std::to_string(share.sightings) + " sightings and " +
                         std::to_string(share.flights) + " flight times of " + std::to_string(sightings) +
                         " and " + std::to_string(flights));
            }
        }
        // As the pass does after each file.
        platform::release_free_memory();
    }
    return round;
}

void check_first_round(const Round& r, const Expected& want) {
    auto check = [](const char* what, std::size_t got, std::size_t expected) {
        if (got != expected)
            fail(std::string(what) + ": " + std::to_string(got) + " instead of " + std::to_string(expected));
    };
    check("walks selected", r.selected.walks, want.walks);
    check("notes selected", r.selected.notes, want.notes);
    check("sightings in the files", r.sightings_saved, want.sightings);
    check("flight times in the files", r.flights_saved, want.flights);
    // Remembered maps hold each key once: as many entries as records means
    // no two records share a key.
    check("walks remembered", r.state.walks.size(), want.walks);
    check("notes remembered", r.state.notes.size(), want.notes);
    check("timings remembered", r.state.timings.size(), r.selected.sightings + r.selected.flights);
}

const char* kind_name(BodyKind kind) {
    return kind == BodyKind::walks ? "walks" : kind == BodyKind::notes ? "notes" : "timings";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: share-bench-select GAME ROUNDS WALKS SIGHTINGS FLIGHTS NOTES [STATE_PARENT...]\n");
        return 2;
    }
    auto count = [&](int i) { return static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)); };
    const int rounds = std::max(1, std::atoi(argv[2]));
    const Expected want{count(3), count(4), count(5), count(6)};
    const std::vector<fs::path> parents(argv + 7, argv + argc);

    const std::vector<fs::path> files = sv::find_saved_variables_files(argv[1]);
    if (files.empty()) fail(std::string("no account files under ") + argv[1]);
    std::uintmax_t total = 0;
    fs::path largest = files.front();
    for (const fs::path& f : files) {
        total += fs::file_size(f);
        if (fs::file_size(f) > fs::file_size(largest)) largest = f;
    }
    std::printf("share-bench-select: %zu files, %ju bytes (the largest %ju), %d rounds; %s\n", files.size(), total,
                fs::file_size(largest), rounds, load_average().c_str());

    // Before anything else has grown the process.
    const ParseMemory parse = parse_memory(largest);

    const std::int64_t heap_before = heap_in_use();
    std::vector<double> parse_seconds, ratio;
    std::vector<StepTimes> steps;
    Round first;
    // ROUNDS timed rounds after the first.
    for (int r = 0; r <= rounds; ++r) {
        Round round = run_round(files, r == 0);
        if (r == 0) {
            check_first_round(round, want);
            first = std::move(round);
            continue;  // the first round also counts and checks; it is not timed
        }
        parse_seconds.push_back(round.parse);
        steps.push_back(round.times);
        ratio.push_back((round.times.select() + round.times.bodies()) / round.parse);
    }
    const std::int64_t state_heap = heap_in_use() - heap_before;
    const std::int64_t process_peak = need(peak_resident_bytes());

    std::size_t largest_body = 0, all_bodies = 0, per_kind[3] = {0, 0, 0};
    BodyKind largest_kind = BodyKind::walks;
    for (const RequestShape& q : first.requests) {
        if (q.body_bytes > largest_body) largest_body = q.body_bytes, largest_kind = q.kind;
        all_bodies += q.body_bytes;
        ++per_kind[static_cast<int>(q.kind)];
    }
    std::printf("selected: %zu walks, %zu sightings, %zu flight times, %zu notes (checked: every record "
                "generated, 500 sightings and 500 flight times a file)\n",
                first.selected.walks, first.selected.sightings, first.selected.flights, first.selected.notes);
    std::printf("requests: %zu (%zu timings, %zu notes, %zu walks), %.1f MB of bodies, the largest %zu bytes (%s)\n",
                first.requests.size(), per_kind[0], per_kind[1], per_kind[2], static_cast<double>(all_bodies) / 1e6,
                largest_body, kind_name(largest_kind));
    auto ms = [&](double (*of)(const StepTimes&)) {
        std::vector<double> v;
        for (const StepTimes& s : steps) v.push_back(of(s) * 1e3);
        return median(v);
    };
    const double m_select = ms([](const StepTimes& s) { return s.select(); });
    const double m_bodies = ms([](const StepTimes& s) { return s.bodies(); });
    std::printf("CPU time, median of %zu timed rounds: read and parse %.1f ms; selections %.1f ms + bodies %.1f ms = %.1f ms; "
                "remembering and pruning %.1f ms\n",
                parse_seconds.size(), median(parse_seconds) * 1e3, m_select, m_bodies, m_select + m_bodies,
                ms([](const StepTimes& s) { return s.remember; }));
    std::printf("  selections: walks %.1f, timings %.1f, notes %.1f ms; bodies: walks read again %.1f, walk bodies "
                "%.1f, timings %.1f, notes %.1f ms\n",
                ms([](const StepTimes& s) { return s.select_walks; }),
                ms([](const StepTimes& s) { return s.select_timings; }),
                ms([](const StepTimes& s) { return s.select_notes; }),
                ms([](const StepTimes& s) { return s.read_walks; }),
                ms([](const StepTimes& s) { return s.walk_bodies; }),
                ms([](const StepTimes& s) { return s.timing_bodies; }),
                ms([](const StepTimes& s) { return s.note_bodies; }));
    const double m_ratio = median(ratio);
    std::printf("goal: selection and bodies cost less than the parse: %.2fx the parse (median of the rounds' "
                "ratios): %s\n",
                m_ratio, m_ratio < 1 ? "met" : "not met");
    std::printf("memory: the largest file's parse alone: %.1f MiB resident at its peak, %.1f MiB with the tree "
                "built; the largest body %.2f MiB\n",
                mib(parse.peak), mib(parse.with_tree), mib(static_cast<std::int64_t>(largest_body)));
    std::printf("memory: the state after one pass: %zu entries, %.1f MiB of heap (%.0f bytes an entry), its "
                "JSON text %.2f MB\n",
                entries(first.state), mib(state_heap),
                static_cast<double>(state_heap) / static_cast<double>(entries(first.state)),
                static_cast<double>(state::state_to_json(first.state).size()) / 1e6);
    const StateMemory every = every_record_memory(first.state, files);
    std::printf("memory: with every record of the files remembered: %zu entries, %.1f MiB of heap, its JSON "
                "text %.2f MB\n",
                every.entries, mib(every.heap), static_cast<double>(every.json_bytes) / 1e6);
    std::size_t json_bytes = 0;
    const std::int64_t json_peak = json_text_peak(first.state, json_bytes);
    std::printf("memory: one save's JSON text (%.2f MB) raises the resident size by %.1f MiB at its peak\n",
                static_cast<double>(json_bytes) / 1e6, mib(json_peak));
    std::printf("memory: this process's peak resident size: %.1f MiB\n", mib(process_peak));
    const NumberTextTimes numbers = time_number_text(files, 3);
    std::printf("numbers: the walks' %zu floating-point numbers written: json::append_double %.1f ms, "
                "std::to_chars alone %.1f ms (median of 3)\n",
                numbers.numbers, numbers.append_double_seconds * 1e3, numbers.to_chars_seconds * 1e3);
    std::printf("# parse_peak_bytes %lld\n# largest_body_bytes %zu\n# state_heap_bytes %lld\n# requests %zu\n",
                static_cast<long long>(parse.peak), largest_body, static_cast<long long>(state_heap),
                first.requests.size());
    if (!parents.empty()) print_saves(first.state, first.requests, parents);
    return 0;
}
