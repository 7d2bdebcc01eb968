// States for the tests, and how GoogleTest prints them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "state/companion_state.hpp"
#include "state/state_json.hpp"

namespace qbt::state {

// Shows a state in failure messages as its file text.
inline void PrintTo(const CompanionState& state, std::ostream* os) { *os << state_to_json(state); }

// A large state (a few hundred kilobytes as JSON) whose every entry depends on
// `generation`, so that two generations differ all over the file.
inline CompanionState generation_state(std::int64_t generation) {
    CompanionState s;
    s.client = "5c3f3d2a-8a0e-4c1b-9f6e-2b7d4e1a9c30";
    s.packs["Quorbit_Shared"] = {"W/\"gen-" + std::to_string(generation) + "\"", generation};
    for (int i = 0; i < 3000; ++i) {
        std::string n = std::to_string(i);
        s.walks["walk|Stormwind|Ironforge|" + n] = 1'700'000'000 + generation * 10'000 + i;
        s.timings["boat|Menethil|Theramore|" + n] = generation - i;
    }
    for (int i = 0; i < 1000; ++i) s.notes["note-" + std::to_string(i)] = generation;
    return s;
}

}  // namespace qbt::state
