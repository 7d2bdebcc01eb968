/*
 * Implements the clock interface with the standard library's clocks and thread sleep, behind one
 * shared instance.
 */
#include "base/clock.hpp"

#include <thread>

namespace qbt {
namespace {

class SystemClock final : public Clock {
public:
    Monotonic::time_point monotonic_now() override { return Monotonic::now(); }
    std::chrono::system_clock::time_point system_now() override { return std::chrono::system_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& system_clock() {
    // Built on the first call; C++ makes that initialization thread-safe.
    static SystemClock clock;
    return clock;
}

}  // namespace qbt
