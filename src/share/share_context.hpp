// What the share pass uses of the network run: the state and where it is
// saved, the HTTPS client, the files handled so far, its own schedule, the
// output and the clocks. The run owns all of it; the pass works on it in
// place.
#pragma once

#include <filesystem>

#include "base/clock.hpp"
#include "base/output.hpp"
#include "net/http_client.hpp"
#include "state/companion_state.hpp"
#include "sv/saved_files.hpp"

namespace qbt::share {

struct ShareContext {
    // The folder of qbt.json.
    const std::filesystem::path& state_dir;
    state::CompanionState& state;
    // Absent (nullptr) when the client could not be built: every upload then
    // fails with "no HTTP client".
    net::HttpClient* http_client;
    sv::HandledFiles& handled_files;
    // The pass is skipped before this point; a failed pass moves it.
    Clock::Monotonic::time_point& next_share_time;
    Output& output;
    Clock& clock;
};

}  // namespace qbt::share
