/*
 * Shifts Unix time to the 1601 epoch and scales it to 100-ns ticks, clamping at both ends.
 */
#include "base/file_time.hpp"

#include <limits>

namespace qbt {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDelta = 11'644'473'600;

}  // namespace

std::uint64_t file_time_of_unix(std::int64_t seconds, std::int64_t nanoseconds) {
    constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::uint64_t>::max() / kFileTimeTicksPerSecond;
    if (seconds < -static_cast<std::int64_t>(kEpochDelta)) return 0;
    auto since_1601 = static_cast<std::uint64_t>(seconds) + kEpochDelta;  // wraps correctly for the negative ones kept
    // Equality is clamped too: the product would still fit at kMaxSeconds, but adding the fraction
    // could overflow.
    if (since_1601 >= kMaxSeconds) return std::numeric_limits<std::uint64_t>::max();
    return since_1601 * kFileTimeTicksPerSecond + static_cast<std::uint64_t>(nanoseconds) / 100;
}

std::uint64_t file_time_of(std::chrono::system_clock::time_point t) {
    auto since_epoch = t.time_since_epoch();
    // Rounding down keeps the remainder non-negative before 1970: -0.25 s splits into -1 s and
    // 750,000,000 ns.
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return file_time_of_unix(seconds.count(), nanoseconds.count());
}

}  // namespace qbt
