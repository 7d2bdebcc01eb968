// Departure sightings and flight times: reading them from the saved table,
// choosing the new ones, and sending them in one request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "share/remembered.hpp"
#include "share/share_context.hpp"
#include "sv/value.hpp"

namespace qbt::share {

// The most sightings, and the most flight times, sent from one file in a pass.
inline constexpr std::size_t kTimingsPerPass = 500;

// A boat, zeppelin or tram seen leaving. The texts point into the saved
// file's tree and are valid while it lives.
struct Sighting {
    std::string_view route;  // 1 to 16 ASCII digits
    std::string_view realm;  // up to 64 bytes without control characters
    double t0 = 0;           // the departure, Unix seconds (a fraction allowed)
    std::int64_t at = 0;     // when it was saved, Unix seconds
};

// How long one flight hop took. `hop` points into the saved file's tree.
struct FlightTime {
    std::string_view hop;  // digits ">" digits, up to 16 bytes
    double seconds = 0;    // 5 to 1800
    std::int64_t at = 0;   // when it was saved, Unix seconds
};

// The sightings of `db`'s `departures` table in its key order: each entry
// whose text key is "{route}@{realm}" (split at the first "@") and whose
// value holds a finite number `t0` and a whole `at` less than two days
// apart. Entries that do not fit are skipped.
std::vector<Sighting> read_sightings(sv::SvValue db);

// The flight times of the list `log` in `db`'s `flights` table, in log
// order: each item with a `hop` of the form above, `seconds` from 5 to 1800
// and a whole `at`. Items that do not fit are skipped.
std::vector<FlightTime> read_flight_times(sv::SvValue db);

// "s:{route}@{realm}:{at}" and "f:{hop}:{at}".
std::string sighting_key(const Sighting& sighting);
std::string flight_key(const FlightTime& flight);

struct TimingSelection {
    std::vector<Sighting> sightings;
    std::vector<FlightTime> flights;

    bool empty() const { return sightings.empty() && flights.empty(); }
};

// The records of `db` to send at `now`: sightings stamped within
// [now - kSightingWindow, now + kFutureAllowance] and flight times within
// [now - kFlightWindow, now + kFutureAllowance] whose keys are not in
// `timings`; the first kTimingsPerPass of each kind, in their order.
TimingSelection select_timings(sv::SvValue db, std::int64_t now, const Remembered& timings);

// {"flights":[{"at","hop","seconds"}...],"schema":1,"sightings":[{"at",
// "realm","route","t0"}...]}; both arrays always present.
std::string timings_body(const TimingSelection& selection);

// Sends the selection in one request. When it is answered: every
// sighting's key, then every flight time's key, remembered with its `at`,
// the state saved, and "{shared|the server refused} {n} sighting(s) and {m}
// flight time(s)" written. Only 400 counts as a refusal here. Fails with
// the error of send_batch().
Status upload_timings(ShareContext& context, std::string_view base, const TimingSelection& selection);

}  // namespace qbt::share
