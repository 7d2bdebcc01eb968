// Windows file times: counts of 100-ns intervals since 1601-01-01 UTC, the
// unit in which the program keeps and compares files' last writes.
#pragma once

#include <chrono>
#include <cstdint>

namespace qbt {

inline constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;

// The file time of a moment given as Unix seconds and the nanoseconds after
// them (0 to 999,999,999), held at 0 before 1601 and at the largest count
// after the range: a time set far into the future must stay in the future,
// not wrap round into the past.
std::uint64_t file_time_of_unix(std::int64_t seconds, std::int64_t nanoseconds);

// The file time of a moment of the system clock.
std::uint64_t file_time_of(std::chrono::system_clock::time_point t);

}  // namespace qbt
