// How the sharing code takes numbers out of saved records. A value of the
// wrong kind, or out of the form asked for, gives nothing: the record is
// then skipped (or the field left out), never an error.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "sv/value.hpp"

namespace qbt::share {

// Time stamps, map numbers and counts must be whole and of magnitude below
// this (strictly), so that they are exact in a double and in 64 bits.
inline constexpr double kWholeNumberLimit = 9e15;

// The number when `value` is a finite Number. (Inline, as the others: they
// run for every field of every saved record.)
inline std::optional<double> finite_number(std::optional<sv::SvValue> value) {
    if (!value || value->kind() != sv::SvKind::Number) return std::nullopt;
    double n = value->as_number();
    if (!std::isfinite(n)) return std::nullopt;
    return n;
}

// The number as a signed 64-bit integer when `value` is a finite Number
// that is whole and of magnitude below kWholeNumberLimit.
inline std::optional<std::int64_t> whole_number(std::optional<sv::SvValue> value) {
    auto n = finite_number(value);
    if (!n || !(std::fabs(*n) < kWholeNumberLimit)) return std::nullopt;
    // Below the limit the conversion is exact, and whole means it comes back.
    auto whole = static_cast<std::int64_t>(*n);
    if (static_cast<double>(whole) != *n) return std::nullopt;
    return whole;
}

// whole_number() that also fits the signed 32-bit range.
inline std::optional<std::int32_t> whole_int32(std::optional<sv::SvValue> value) {
    auto n = whole_number(value);
    if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

// The nearest integer to a finite `value`, halves away from zero (2.5 gives
// 3, -2.5 gives -3), a result beyond the signed 64-bit range becoming the
// nearest bound.
std::int64_t round_saturating(double value);

}  // namespace qbt::share
