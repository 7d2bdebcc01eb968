#include "base/clock.hpp"

#include <thread>

namespace qbt {
namespace {

class SystemClock final : public Clock {
public:
    Monotonic::time_point monotonic_now() override { return Monotonic::now(); }
    std::int64_t unix_seconds() override {
        auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace qbt
