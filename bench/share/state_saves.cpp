/*
 * Measures what saving the state costs, on the folders it is given. The replay rebuilds the state
 * batch by batch from a finished one and saves after each batch, while the single save times the
 * JSON text and the whole save apart. print_saves() runs both in a fresh folder under each parent,
 * gathers the samples per folder, prints their medians and removes the folders.
 */
#include "state_saves.hpp"

#include <cstdio>
#include <cstdlib>

#include "memory_figures.hpp"
#include "process_usage.hpp"
#include "state/state_file.hpp"
#include "state/state_json.hpp"

namespace qbt::bench {

Result<ReplayedSaves> replay_saves(const state::CompanionState& full, std::span<const RequestShape> requests,
                                   const std::filesystem::path& state_dir) {
    state::CompanionState growing;
    growing.client = full.client;
    // These three positions outlive the loop's turns, so each batch goes on where the last one of
    // its kind stopped: two walk requests of 200 entries insert the first 200 walks, then the next
    // 200.
    auto next_walk = full.walks.begin();
    auto next_timing = full.timings.begin();
    auto next_note = full.notes.begin();
    ReplayedSaves out;
    for (const RequestShape& request : requests) {
        // Has to be a reference: the loop below advances it, and a copy would insert the same
        // first entries for each request. The choice yields a reference because the three
        // iterators have one type.
        auto& from = request.kind == BodyKind::walks ? next_walk : request.kind == BodyKind::notes ? next_note : next_timing;
        auto& into = request.kind == BodyKind::walks     ? growing.walks
                     : request.kind == BodyKind::notes   ? growing.notes
                                                         : growing.timings;
        const auto& source = request.kind == BodyKind::walks   ? full.walks
                             : request.kind == BodyKind::notes ? full.notes
                                                               : full.timings;
        // Stops at the end of the source map, so a request that names more entries than are left
        // adds just those; its save is made and counted all the same.
        for (std::size_t i = 0; i < request.entries && from != source.end(); ++i, ++from) into.insert(*from);
        const double start = wall_seconds(), cpu_start = cpu_seconds();
        QBT_TRY(state::save_state(growing, state_dir));
        // The wall time is taken once and used for both the sum and the maximum, so the slowest
        // save is one of those summed.
        const double took = wall_seconds() - start;
        out.cpu_seconds += cpu_seconds() - cpu_start;
        out.seconds += took;
        out.largest_seconds = std::max(out.largest_seconds, took);
        ++out.saves;
    }
    std::error_code ec;
    out.last_file_bytes = static_cast<std::size_t>(std::filesystem::file_size(state_dir / state::kStateFileName, ec));
    return out;
}

Result<OneSave> time_one_save(const state::CompanionState& state, const std::filesystem::path& state_dir) {
    OneSave out;
    double start = wall_seconds();
    // The text built here serves only for its size and time. save_state() gets the state, not this
    // text, so the two times are to be compared, not added.
    out.bytes = state::state_to_json(state).size();
    out.json_seconds = wall_seconds() - start;
    start = wall_seconds();
    QBT_TRY(state::save_state(state, state_dir));
    out.save_seconds = wall_seconds() - start;
    return out;
}

void print_saves(const state::CompanionState& one_pass, const std::vector<RequestShape>& requests,
                 const std::vector<std::filesystem::path>& parents) {
    namespace fs = std::filesystem;
    constexpr int kReplays = 3;
    std::vector<fs::path> dirs;
    for (const fs::path& parent : parents) {
        // mkdtemp() writes the name it chose over the six X's in place, so `pattern` must be
        // writable and holds the real folder's path afterwards.
        std::string pattern = (parent / "share-bench-state.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a folder in " + parent.string());
        dirs.emplace_back(pattern);
    }
    std::vector<std::vector<double>> one_json(dirs.size()), one_save(dirs.size()), replay(dirs.size()),
        replay_cpu(dirs.size()), slowest(dirs.size());
    std::size_t saves = 0, bytes = 0;
    // Side by side: each round saves into every folder in turn.
    for (int round = 0; round < kReplays; ++round) {
        for (std::size_t d = 0; d < dirs.size(); ++d) {
            for (int i = 0; i < 3; ++i) {
                // Single saves and replays go to subfolders of their own, so neither replaces the
                // other's state file.
                OneSave one = need(time_one_save(one_pass, dirs[d] / "one"));
                one_json[d].push_back(one.json_seconds);
                one_save[d].push_back(one.save_seconds);
                bytes = one.bytes;
            }
            ReplayedSaves r = need(replay_saves(one_pass, requests, dirs[d] / "replay"));
            replay[d].push_back(r.seconds);
            replay_cpu[d].push_back(r.cpu_seconds);
            // One value for each replay, its slowest save; the figure printed is the median of
            // these, not the slowest of all replays.
            slowest[d].push_back(r.largest_seconds);
            // The same after each replay, as there is one save for each request, so keeping the
            // last value is enough.
            saves = r.saves;
        }
    }
    for (std::size_t d = 0; d < dirs.size(); ++d) {
        std::printf("saves under %s: one save of the state after the pass (%zu entries, %.2f MB): %.1f ms "
                    "(its JSON text alone %.1f ms); the pass's %zu saves replayed: %.2f s in all (CPU %.2f s), the "
                    "slowest %.1f ms (median of %d)\n",
                    parents[d].c_str(), entries(one_pass), static_cast<double>(bytes) / 1e6,
                    median(one_save[d]) * 1e3, median(one_json[d]) * 1e3, saves, median(replay[d]),
                    median(replay_cpu[d]), median(slowest[d]) * 1e3, kReplays);
        fs::remove_all(dirs[d]);
    }
}

}  // namespace qbt::bench
