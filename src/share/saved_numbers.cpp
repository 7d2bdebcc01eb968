#include "share/saved_numbers.hpp"

#include <cmath>
#include <limits>

namespace qbt::share {

std::optional<double> finite_number(std::optional<sv::SvValue> value) {
    if (!value || value->kind() != sv::SvKind::Number) return std::nullopt;
    double n = value->as_number();
    if (!std::isfinite(n)) return std::nullopt;
    return n;
}

std::optional<std::int64_t> whole_number(std::optional<sv::SvValue> value) {
    auto n = finite_number(value);
    if (!n || !(std::fabs(*n) < kWholeNumberLimit) || std::trunc(*n) != *n) return std::nullopt;
    return static_cast<std::int64_t>(*n);
}

std::optional<std::int32_t> whole_int32(std::optional<sv::SvValue> value) {
    auto n = whole_number(value);
    if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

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
