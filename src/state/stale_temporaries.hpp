// Temporary files that interrupted replacements left behind. A process
// killed between creating its temporary file and renaming it never deletes
// it, so every successful replacement clears such leftovers from its folder.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace qbt::state {

// How old a leftover must be before it is removed, in file-time units
// (100 ns): one minute. A younger one may belong to a replacement that
// another instance of the program is writing right now.
inline constexpr std::uint64_t kStaleTemporaryAge = 60ull * 10'000'000ull;

// Deletes, in `folder`, every regular file named ".qbt-" + a UUID + ".tmp"
// (the names this program gives its temporary files, and no one else's)
// whose last write is at least kStaleTemporaryAge before `now`, a file time
// of the same file system. Errors are ignored: a leftover that stays does
// no harm, it only takes space.
void remove_stale_temporaries(const platform::Path& folder, std::uint64_t now);

}  // namespace qbt::state
