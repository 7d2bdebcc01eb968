// The soak's injected clock: time moves only when the watch loop sleeps, and
// each sleep calls a hook that plays the world between two passes. Unlike
// the tests' clock it keeps no record of the sleeps, so that hours of passes
// do not grow the soak's own memory.
#pragma once

#include <cstddef>
#include <functional>

#include "base/clock.hpp"

namespace qbt::bench {

class SoakClock final : public Clock {
public:
    explicit SoakClock(std::chrono::system_clock::time_point system_start) : system_(system_start) {}

    Monotonic::time_point monotonic_now() override { return monotonic_; }
    std::chrono::system_clock::time_point system_now() override { return system_; }
    // Moves both clocks by `duration`, then calls on_sleep with the number of
    // sleeps so far (1 after the first pass).
    void sleep_for(std::chrono::milliseconds duration) override {
        monotonic_ += duration;
        system_ += duration;
        ++sleeps_;
        if (on_sleep) on_sleep(sleeps_);
    }

    std::function<void(std::size_t sleeps)> on_sleep;

private:
    Monotonic::time_point monotonic_{std::chrono::hours(1000)};
    std::chrono::system_clock::time_point system_;
    std::size_t sleeps_ = 0;
};

}  // namespace qbt::bench
