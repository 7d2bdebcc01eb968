// The pack step of a sync pass: fetch the shared timetable pack with entity
// tags, check it, install newer data as the generated addon, record it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "qbt/sync_context.hpp"

namespace qbt::packs {

// How long the pass leaves the pack alone after each pack step.
inline constexpr std::chrono::seconds kPackInterval{600};
// The largest pack body accepted.
inline constexpr std::size_t kMaxPackBytes = 16 * 1024 * 1024;

// Runs the pack step for the addon folder `addon_dir` against the server
// base URL `base` (no trailing "/"), at the monotonic time `now` of the pass.
// Moves next_pack_time first, whatever the outcome. Fails with "no HTTP
// client", the client's error, "pack server returned {status}", "pack is too
// large", "pack is not JSON", "not the Quorbit_Shared pack", "pack has no
// version", a conversion error, a file-system error, or the error of saving
// the state. A 304 answer changes nothing.
Status run_pack_step(SyncContext& context, const std::filesystem::path& addon_dir, std::string_view base,
                     Clock::Monotonic::time_point now);

}  // namespace qbt::packs
