#include "share/saved_numbers.hpp"

#include <cmath>
#include <limits>

namespace qbt::share {

std::int64_t round_saturating(double value) {
    // std::round takes halves away from zero and is exact (no "+ 0.5").
    double r = std::round(value);
    // 2^63 is the first double past the range; -2^63 is the last one in it.
    constexpr double kTwoTo63 = 9'223'372'036'854'775'808.0;
    if (r >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (r < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace qbt::share
