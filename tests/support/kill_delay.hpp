// When to kill the next run of a program in a kill test: a random moment
// between 1 ms and a bound that follows the program's speed on this machine,
// so that the kills spread over whole runs on a quiet machine and a busy one
// alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <random>

namespace qbt::testing {

class KillDelay {
public:
    // `bound` is the first bound in ms (an unkilled run's length is a good
    // one); it stays within [min_bound, max_bound].
    KillDelay(unsigned seed, int bound, int min_bound, int max_bound)
        : rng_(seed), bound_(std::clamp(bound, min_bound, max_bound)), min_(min_bound), max_(max_bound) {}

    std::chrono::milliseconds next() {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(1, bound_)(rng_));
    }

    // The run ended by itself before the kill: aim earlier.
    void ran_to_the_end() { bound_ = std::max(min_, bound_ * 4 / 5); }
    // The kill came before the run changed anything: aim later.
    void killed_before_any_change() { bound_ = std::min(max_, bound_ * 5 / 4 + 2); }

    int bound() const { return bound_; }

private:
    std::mt19937 rng_;
    int bound_;
    int min_;
    int max_;
};

}  // namespace qbt::testing
