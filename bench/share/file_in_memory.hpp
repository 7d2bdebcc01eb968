// One parsed account file shared in memory: what share_saved_file() does,
// step by step and timed, with the request bodies built and dropped instead
// of sent. The selections, the bodies and the remembering are the program's
// own functions; only the sending and the saves are left out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "state/companion_state.hpp"
#include "sv/saved_files.hpp"

namespace qbt::bench {

enum class BodyKind { timings, notes, walks };

// One request the pass would make: its kind, how many keys it remembers
// and its body's size.
struct RequestShape {
    BodyKind kind;
    std::size_t entries = 0;
    std::size_t body_bytes = 0;
};

// CPU seconds, each step on its own.
struct StepTimes {
    double select_walks = 0, select_timings = 0, select_notes = 0;
    // The bodies: the selected walks read again with read_walk(), as the
    // upload does, then written; the timings and notes bodies.
    double read_walks = 0, walk_bodies = 0, timing_bodies = 0, note_bodies = 0;
    // Each batch's keys entered into the state, and the three prunings.
    double remember = 0;

    double select() const { return select_walks + select_timings + select_notes; }
    double bodies() const { return read_walks + walk_bodies + timing_bodies + note_bodies; }
    StepTimes& operator+=(const StepTimes& o);
};

struct FileShare {
    StepTimes times;
    std::size_t walks = 0, sightings = 0, flights = 0, notes = 0;  // selected
    std::vector<RequestShape> requests;                          // in sending order
};

// Reads and parses an account's file as the pass does; ends the program
// when it cannot.
sv::SavedFile read_account_file(const std::filesystem::path& path);

// Shares `file` into `state` as the pass does, in its order: timings, notes
// in batches of 200, walks in batches of 300.
FileShare share_in_memory(const sv::SavedFile& file, state::CompanionState& state);

}  // namespace qbt::bench
