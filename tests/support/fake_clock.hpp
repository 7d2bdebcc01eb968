// A clock for tests: time moves only when a test (or a sleep) moves it.
#pragma once

#include <functional>
#include <vector>

#include "base/clock.hpp"
#include "base/output.hpp"

namespace qbt::testing {

class FakeClock final : public Clock {
public:
    Monotonic::time_point monotonic_now() override { return monotonic_; }
    std::chrono::system_clock::time_point system_now() override { return system_; }
    // Records the pause, moves both clocks by it, then calls on_sleep.
    void sleep_for(std::chrono::milliseconds duration) override {
        sleeps.push_back(duration);
        advance(duration);
        if (on_sleep) on_sleep(sleeps.size());
    }
    void advance(std::chrono::milliseconds duration) {
        monotonic_ += duration;
        system_ += duration;
    }
    // Puts the system clock at `now` (files written by a test carry the real
    // time); the monotonic clock stays where it is.
    void set_system(std::chrono::system_clock::time_point now) { system_ = now; }

    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void(std::size_t sleep_count)> on_sleep;

private:
    Monotonic::time_point monotonic_{std::chrono::hours(1000)};
    std::chrono::system_clock::time_point system_{std::chrono::seconds(1'700'000'000)};
};

// Collects what the program prints.
class CapturedOutput final : public Output {
public:
    void out(std::string_view text) override { out_text += text; }
    void err(std::string_view text) override { err_text += text; }
    std::string out_text;
    std::string err_text;
};

}  // namespace qbt::testing
