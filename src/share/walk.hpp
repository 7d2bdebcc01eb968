// One saved walk: reading it from the addon's saved table, its plausibility
// ranges, and its JSON object in the walk upload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sv/value.hpp"

namespace qbt::share {

// A walk as the addon saved it. The JSON members carry the same names as
// the saved fields (planYards for plan_yards, planSeconds for plan_seconds).
struct Walk {
    std::int64_t at = 0;  // Unix seconds
    std::int32_t map = 0;
    double sx = 0;  // start
    double sy = 0;
    double gx = 0;  // goal
    double gy = 0;
    std::optional<std::string> source;  // 1 to 32 of "a"-"z" and "_"
    bool resumed = false;
    std::int64_t plan_yards = 0;
    double plan_seconds = 0;
    double predicted = 0;
    double seconds = 0;
    double moving = 0;
    std::int64_t walked = 0;
    double speed = 0;
    double mounted = 0;
    std::int32_t replans = 0;
    std::string version;

    friend bool operator==(const Walk&, const Walk&) = default;
};

// The walk saved as `item`, or nothing when it is rejected: `item` is not a
// table, a required field is missing or of the wrong kind, or the walk is
// not plausible. `source` and `resumed` never reject a walk: a bad one is
// left absent / false. planYards and walked are rounded to the nearest
// integer, halves away from zero. Keys other than the eighteen are ignored.
std::optional<Walk> read_walk(sv::SvValue item);

// Whether every field lies in its range: at >= 1; map 0..100000; |sx|,
// |sy|, |gx|, |gy| <= 50000; planYards and walked 0..1000000; planSeconds,
// seconds and moving 0..86400; predicted 0..864000; speed 0..200; mounted
// 0..1; replans 0..10000; version 1 to 16 bytes of ASCII digits and ".".
// Bounds are inclusive; -0 counts as 0.
bool walk_is_plausible(const Walk& walk);

// Appends the walk's JSON object: the eighteen members in the order of the
// struct, without blanks; integers in plain decimal, the other numbers in the
// floating-point form (5.0, 1.5e-7), source as a string or null. The texts of
// a walk read by read_walk() never need escaping.
void write_walk_json(const Walk& walk, std::string& out);

}  // namespace qbt::share
