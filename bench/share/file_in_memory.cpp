/*
 * Takes one parsed file through selecting, body building and remembering, and charges CPU time to
 * each step. share_in_memory() selects against the caller's state, builds each body only for its
 * size, then enters that batch's keys into the state. The state is changed in place, so the next
 * file shared with it is selected against what this one left. One running start time links the
 * steps: work done between two laps is charged to the later one.
 */
#include "file_in_memory.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "process_usage.hpp"
#include "share/share_pass.hpp"
#include "share/timings.hpp"
#include "share/trouble_notes.hpp"
#include "share/walk_upload.hpp"

namespace qbt::bench {
namespace {

// Adds the CPU seconds since `start` to `sum` and restarts `start`. CPU
// time, not wall time: on a shared machine it leaves out the time other
// processes had the cores.
void lap(double& start, double& sum) {
    const double now = cpu_seconds();
    sum += now - start;
    start = now;
}

}  // namespace

sv::SavedFile read_account_file(const std::filesystem::path& path) {
    auto stamp = sv::read_file_stamp(path);
    if (!stamp) fail("cannot read the stamp of " + path.string());
    return need(sv::read_saved_file(path, *stamp));
}

// A new step field must be added here too, or sums over several files leave it out.
StepTimes& StepTimes::operator+=(const StepTimes& o) {
    select_walks += o.select_walks;
    select_timings += o.select_timings;
    select_notes += o.select_notes;
    read_walks += o.read_walks;
    walk_bodies += o.walk_bodies;
    timing_bodies += o.timing_bodies;
    note_bodies += o.note_bodies;
    remember += o.remember;
    return *this;
}

FileShare share_in_memory(const sv::SavedFile& file, state::CompanionState& state) {
    using namespace share;
    FileShare out;
    const std::int64_t now = file.now;
    sv::SvValue db = sv::saved_table(file);
    // With sharing off, the selections get an empty SvValue in place of the account's table and
    // are still timed.
    sv::SvValue shared = sharing_enabled(db) ? db : sv::SvValue();

    StepTimes& times = out.times;
    double t = cpu_seconds();
    std::vector<sv::SvValue> walks = select_walks(shared, now, state.walks);
    lap(t, times.select_walks);
    TimingSelection timings = select_timings(shared, now, state.timings);
    lap(t, times.select_timings);
    std::vector<TroubleNote> notes = select_trouble_notes(shared, now, state.notes);
    lap(t, times.select_notes);
    out.walks = walks.size();
    out.sightings = timings.sightings.size();
    out.flights = timings.flights.size();
    out.notes = notes.size();

    if (!timings.empty()) {
        // The body is a temporary, gone by the end of this statement, so the lap covers both
        // building and freeing it.
        const std::size_t bytes = timings_body(timings).size();
        lap(t, times.timing_bodies);
        // A key that is already there gets the new stamp instead of a second entry, so the map can
        // grow by less than the request's entry count.
        for (const Sighting& s : timings.sightings) state.timings.insert_or_assign(sighting_key(s), s.at);
        for (const FlightTime& f : timings.flights) state.timings.insert_or_assign(flight_key(f), f.at);
        lap(t, times.remember);
        out.requests.push_back({BodyKind::timings, timings.sightings.size() + timings.flights.size(), bytes});
    }
    for (std::size_t first = 0; first < notes.size(); first += kNoteBatch) {
        // The last batch takes what is left: 450 notes make 200, 200 and 50. The span looks into
        // `notes` without copying them.
        auto batch = std::span<const TroubleNote>(notes).subspan(first, std::min(kNoteBatch, notes.size() - first));
        const std::size_t bytes = notes_body(batch).size();
        lap(t, times.note_bodies);
        for (const TroubleNote& note : batch) state.notes.insert_or_assign(std::string(note.id), note.at);
        lap(t, times.remember);
        out.requests.push_back({BodyKind::notes, batch.size(), bytes});
    }
    std::vector<Walk> batch;
    for (std::size_t first = 0; first < walks.size(); first += kWalkBatch) {
        batch.clear();
        // Walks that read_walk() turns down are skipped and not made up for from the next slice,
        // so a batch can hold fewer than kWalkBatch.
        for (std::size_t i = first; i < std::min(walks.size(), first + kWalkBatch); ++i)
            if (auto walk = read_walk(walks[i])) batch.push_back(std::move(*walk));
        lap(t, times.read_walks);
        const std::size_t bytes = walks_body(batch).size();
        lap(t, times.walk_bodies);
        for (const Walk& walk : batch) state.walks.insert_or_assign(walk_key(walk), walk.at);
        lap(t, times.remember);
        out.requests.push_back({BodyKind::walks, batch.size(), bytes});
    }
    // Pruning runs once per file, after the last batch, and its time counts as remembering.
    prune_remembered(state.walks, now, kWalkMemory);
    prune_remembered(state.timings, now, kTimingMemory);
    prune_remembered(state.notes, now, kNoteMemory);
    lap(t, times.remember);
    return out;
}

}  // namespace qbt::bench
