// The records the server has answered for, remembered in the state by
// identity key with the record's own time stamp; the time windows in which
// saved records are sent, and how long they stay remembered.
#pragma once

#include <cstdint>

#include "state/companion_state.hpp"

namespace qbt::share {

// Identity key -> the record's `at` (whole Unix seconds).
using Remembered = state::RememberedMap;

// How far ahead of *now* a record may be stamped and still be sent.
inline constexpr std::int64_t kFutureAllowance = 300;
// How old a record may be and still be sent: walks and flight times 90 days
// less one hour, sightings 11 hours 50 minutes, notes 180 days less one hour.
inline constexpr std::int64_t kWalkWindow = 7'772'400;
inline constexpr std::int64_t kFlightWindow = 7'772'400;
inline constexpr std::int64_t kSightingWindow = 42'600;
inline constexpr std::int64_t kNoteWindow = 15'548'400;
// How long a remembered entry is kept: walks and timings 91 days, notes 181
// days. Longer than the windows, so a record is remembered for as long as
// it could be sent again.
inline constexpr std::int64_t kWalkMemory = 7'862'400;
inline constexpr std::int64_t kTimingMemory = 7'862'400;
inline constexpr std::int64_t kNoteMemory = 15'638'400;

// Whether now - max_age <= at <= now + kFutureAllowance.
inline bool in_send_window(std::int64_t at, std::int64_t now, std::int64_t max_age) {
    return at >= now - max_age && at <= now + kFutureAllowance;
}

// Removes every entry whose value is less than now - age_limit; an entry
// exactly that old stays.
void prune_remembered(Remembered& remembered, std::int64_t now, std::int64_t age_limit);

}  // namespace qbt::share
