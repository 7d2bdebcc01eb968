// The state's saves during a share pass, timed on their own: one pass's
// saves replayed (the state growing batch by batch and written whole after
// each, as send_batch() does), and a single save taken apart.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "file_in_memory.hpp"
#include "state/companion_state.hpp"

namespace qbt::bench {

struct ReplayedSaves {
    std::size_t saves = 0;
    double seconds = 0;          // all saves, wall time
    double cpu_seconds = 0;      // and their CPU time
    double largest_seconds = 0;  // the slowest one, wall time
    std::size_t last_file_bytes = 0;
};

// Saves into `state_dir` a state that grows, request after request of
// `requests`, by as many of `full`'s entries of the request's kind, saving
// after each request. The entries are taken in key order; what a save costs
// depends on how many there are and their lengths, which this keeps.
Result<ReplayedSaves> replay_saves(const state::CompanionState& full, std::span<const RequestShape> requests,
                                   const std::filesystem::path& state_dir);

struct OneSave {
    double json_seconds = 0;   // state_to_json() alone
    double save_seconds = 0;   // save_state(): the text, written and forced to disk
    std::size_t bytes = 0;
};

// One save of `state` into `state_dir`, and its JSON text built alone.
Result<OneSave> time_one_save(const state::CompanionState& state, const std::filesystem::path& state_dir);

// Times, side by side in a fresh folder under each of `parents`, one save of
// `state` and the saves of a pass that made `requests` replayed; prints
// them.
void print_saves(const state::CompanionState& state, const std::vector<RequestShape>& requests,
                 const std::vector<std::filesystem::path>& parents);

}  // namespace qbt::bench
