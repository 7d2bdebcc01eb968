// The memory figures of the share pass's own work, measured in the
// benchmarking process: one file's parse, the state's heap, and the text of
// one save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "state/companion_state.hpp"

namespace qbt::bench {

struct ParseMemory {
    std::int64_t peak = 0;       // resident bytes the parse added at its peak
    std::int64_t with_tree = 0;  // and with the tree built, before it is dropped
};

// Reads and parses `path` alone. To be measured first, before anything else
// has grown the process.
ParseMemory parse_memory(const std::filesystem::path& path);

struct StateMemory {
    std::size_t entries = 0;
    std::int64_t heap = 0;   // heap bytes its maps hold
    std::size_t json_bytes = 0;
};

// `state` with every sighting and flight time of `files` remembered too, as
// after enough passes to send them all, and its heap.
StateMemory every_record_memory(const state::CompanionState& state, const std::vector<std::filesystem::path>& files);

// The resident bytes that building `state`'s JSON text, as each save does,
// adds at its peak; `bytes` gets the text's length.
std::int64_t json_text_peak(const state::CompanionState& state, std::size_t& bytes);

std::size_t entries(const state::CompanionState& state);

}  // namespace qbt::bench
