// How the sharing code takes numbers out of saved records. A value of the
// wrong kind, or out of the form asked for, gives nothing: the record is
// then skipped (or the field left out), never an error.
#pragma once

#include <cstdint>
#include <optional>

#include "sv/value.hpp"

namespace qbt::share {

// Time stamps, map numbers and counts must be whole and of magnitude below
// this (strictly), so that they are exact in a double and in 64 bits.
inline constexpr double kWholeNumberLimit = 9e15;

// The number when `value` is a finite Number.
std::optional<double> finite_number(std::optional<sv::SvValue> value);

// The number as a signed 64-bit integer when `value` is a finite Number
// that is whole and of magnitude below kWholeNumberLimit.
std::optional<std::int64_t> whole_number(std::optional<sv::SvValue> value);

// whole_number() that also fits the signed 32-bit range.
std::optional<std::int32_t> whole_int32(std::optional<sv::SvValue> value);

// The nearest integer to a finite `value`, halves away from zero (2.5 gives
// 3, -2.5 gives -3), a result beyond the signed 64-bit range becoming the
// nearest bound.
std::int64_t round_saturating(double value);

}  // namespace qbt::share
