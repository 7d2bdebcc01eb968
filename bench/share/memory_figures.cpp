/*
 * Measures memory as the difference between a reading taken before some work and one taken during
 * or after it. Parsing and JSON building go by the process's resident bytes, whose peak is reset
 * first; the state's maps go by the heap in use.
 */
#include "memory_figures.hpp"

#include "file_in_memory.hpp"
#include "platform/memory.hpp"
#include "process_usage.hpp"
#include "share/timings.hpp"
#include "state/state_json.hpp"

namespace qbt::bench {

ParseMemory parse_memory(const std::filesystem::path& path) {
    // Freed memory that is still resident could be reused by the parse without showing up as
    // growth, so it is given back before the first reading.
    platform::release_free_memory();
    need(reset_peak_resident());
    const std::int64_t before = need(resident_bytes());
    ParseMemory out;
    {
        sv::SavedFile file = read_account_file(path);
        out.with_tree = need(resident_bytes()) - before;
    }
    // The peak stays on record after the tree is dropped, so it can be read here.
    out.peak = need(peak_resident_bytes()) - before;
    platform::release_free_memory();
    return out;
}

StateMemory every_record_memory(const state::CompanionState& state, const std::vector<std::filesystem::path>& files) {
    // Read before the copy below, so the figure covers the copied maps as well as the added
    // timings.
    const std::int64_t before = heap_in_use();
    state::CompanionState every = state;
    for (const std::filesystem::path& path : files) {
        sv::SavedFile file = read_account_file(path);
        for (const auto& s : share::read_sightings(sv::saved_table(file)))
            every.timings.insert_or_assign(share::sighting_key(s), s.at);
        for (const auto& f : share::read_flight_times(sv::saved_table(file)))
            every.timings.insert_or_assign(share::flight_key(f), f.at);
    }
    // Braced values are evaluated from left to right, so the heap is read before the JSON text
    // exists.
    return {entries(every), heap_in_use() - before, state::state_to_json(every).size()};
}

std::int64_t json_text_peak(const state::CompanionState& state, std::size_t& bytes) {
    platform::release_free_memory();
    need(reset_peak_resident());
    const std::int64_t before = need(resident_bytes());
    bytes = state::state_to_json(state).size();
    return need(peak_resident_bytes()) - before;
}

std::size_t entries(const state::CompanionState& state) {
    return state.walks.size() + state.timings.size() + state.notes.size();
}

}  // namespace qbt::bench
