// How many descriptors and threads the soak's own process holds, as the
// system reports them: a leak of either shows as a count that keeps rising.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace qbt::bench {

// The entries of /proc/self/fd, the one the listing itself opens left out.
// Fails with "cannot list /proc/self/fd: {cause}".
Result<int> open_descriptors();

// What each open descriptor names ("3 -> socket:[1234]"), for telling
// which of them came or went; the listing's own is among them.
std::vector<std::string> descriptor_targets();

// Threads: of /proc/self/status. Fails with "no Threads: in /proc/self/status".
Result<int> thread_count();

}  // namespace qbt::bench
