// The clocks and the sleep of a run. The program uses the real ones; tests
// substitute a clock they move by hand, so schedules can be checked without
// waiting.
#pragma once

#include <chrono>
#include <cstdint>

namespace qbt {

class Clock {
public:
    using Monotonic = std::chrono::steady_clock;

    virtual ~Clock() = default;
    // A point on a clock that never goes backwards; for waiting times.
    virtual Monotonic::time_point monotonic_now() = 0;
    // The current time of the system clock (UTC).
    virtual std::chrono::system_clock::time_point system_now() = 0;
    // Pauses the calling thread.
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The system's clocks and a real sleep.
Clock& system_clock();

// `t` in whole seconds since the Unix epoch, the fraction of a second dropped.
inline std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace qbt
