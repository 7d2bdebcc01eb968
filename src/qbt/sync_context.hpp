// The context of a network run: created once, handed by reference to every
// sync pass, and changed in place by the passes.
#pragma once

#include <filesystem>
#include <memory>

#include "base/clock.hpp"
#include "base/output.hpp"
#include "net/http_client.hpp"
#include "state/companion_state.hpp"
#include "sv/saved_files.hpp"

namespace qbt {

struct SyncContext {
    // The folder of qbt.json: the application-data folder joined with
    // "Quorbit Companion".
    std::filesystem::path state_dir;
    // Loaded once at the start of the run; passes change this copy and save it.
    state::CompanionState state;
    // The pass skips the pack step / the share pass before these points.
    Clock::Monotonic::time_point next_pack_time;
    Clock::Monotonic::time_point next_share_time;
    // Absent when it could not be built; each network action then fails
    // with "no HTTP client".
    std::unique_ptr<net::HttpClient> http_client;
    // SavedVariables files whose content was handled completely in this run.
    sv::HandledFiles handled_files;
    // Where the steps' messages go, and the clocks they read.
    Output& output;
    Clock& clock;
};

}  // namespace qbt
