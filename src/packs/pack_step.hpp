// The pack step of a sync pass: fetch the shared timetable pack with entity
// tags, check it, install newer data as the generated addon, record it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/clock.hpp"
#include "base/output.hpp"
#include "base/result.hpp"
#include "net/http_client.hpp"
#include "state/companion_state.hpp"

namespace qbt::packs {

// How long the pass leaves the pack alone after each pack step.
inline constexpr std::chrono::seconds kPackInterval{600};
// The largest pack body accepted.
inline constexpr std::size_t kMaxPackBytes = 16 * 1024 * 1024;

// What the pack step uses of the network run, which owns all of it; the
// step works on it in place.
struct PackContext {
    // The folder of qbt.json.
    const std::filesystem::path& state_dir;
    state::CompanionState& state;
    // Absent (nullptr) when the client could not be built.
    net::HttpClient* http_client;
    // The pass skips the pack step before this point.
    Clock::Monotonic::time_point& next_pack_time;
    Output& output;
};

// Runs the pack step for the addon folder `addon_dir` against the server
// base URL `base` (no trailing "/"), at the monotonic time `now` of the pass.
// Moves next_pack_time first, whatever the outcome. Fails with "no HTTP
// client", the client's error, "pack server returned {status}", "pack is too
// large", "pack is not JSON", "not the Quorbit_Shared pack", "pack has no
// version", a conversion error, a file-system error, or the error of saving
// the state. A 304 answer changes nothing. Shared.lua is converted straight
// into its temporary file; a pack that fails to convert, or to be written,
// leaves the installed files as they were and no temporary file (only the
// addon's folder, if the failure came after the first 256 KiB of text).
Status run_pack_step(PackContext& context, const std::filesystem::path& addon_dir, std::string_view base,
                     Clock::Monotonic::time_point now);

}  // namespace qbt::packs
