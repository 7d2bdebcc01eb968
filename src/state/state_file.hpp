// The state file "qbt.json" in the program's state folder.
#pragma once

#include <cstddef>

#include "base/result.hpp"
#include "platform/files.hpp"
#include "state/companion_state.hpp"

namespace qbt::state {

// The state file's name inside the state folder.
inline constexpr const char* kStateFileName = "qbt.json";

// The largest state file that is read. What this program writes holds some
// tens of bytes per record shared in the last months (older ones are
// dropped), a few megabytes even for a busy player; a file far larger is not
// one of ours, and reading it whole could only exhaust the memory before the
// run began.
inline constexpr std::size_t kMaxStateFileBytes = 256 * 1024 * 1024;

// Loads the state from `state_dir`. Never fails: a missing, unreadable or
// malformed file gives the empty state, silently, and leaves the file as it
// is. A file over kMaxStateFileBytes, or one that is not a regular file (a
// FIFO, a device, a folder), counts as unreadable; none is waited for. A
// stored client identifier that reads as a UUID is kept byte for byte; any
// other (or none) is replaced by a fresh random version-4 UUID in memory.
// Should the random source itself fail, the identifier stays empty and the
// next load tries again.
CompanionState load_state(const platform::Path& state_dir);

// Writes the whole of `state` to the state file in `state_dir`, creating the
// folder if needed; folder and file are private to the user. Fails with the
// error of write_atomic(), unchanged.
Status save_state(const CompanionState& state, const platform::Path& state_dir);

}  // namespace qbt::state
