/*
 * Turns one item of the saved table into a checked Walk, and a Walk into its JSON object.
 * read_walk() fetches the fields in one pass, converts each by its kind and hands the filled
 * struct to walk_is_plausible(), so a walk it returns has passed both the kind and the range
 * checks. write_walk_json() checks nothing itself and appends to the caller's buffer.
 */
#include "share/walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "share/body_writer.hpp"
#include "share/saved_numbers.hpp"
#include "sv/access.hpp"

namespace qbt::share {
namespace {

// The saved fields of a walk in byte order of their names, so that one pass
// over the item's sorted entries finds them all.
enum Field {
    // Each enumerator is the index of its name in kFieldNames and of its value in the array that
    // read_walk() fills, so a new field goes into both lists at the same place. kFieldCount stays
    // last because it sizes both arrays.
    kAt, kGx, kGy, kMap, kMounted, kMoving, kPlanSeconds, kPlanYards, kPredicted,
    kReplans, kResumed, kSeconds, kSource, kSpeed, kSx, kSy, kVersion, kWalked, kFieldCount
};
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "at",      "gx",     "gy",      "map",    "mounted", "moving", "planSeconds", "planYards", "predicted",
    "replans", "resumed", "seconds", "source", "speed",   "sx",     "sy",          "version",   "walked",
};
// A name left out of the list would leave an empty view at the end, which sorts before the others
// and so fails here too.
static_assert(std::is_sorted(kFieldNames.begin(), kFieldNames.end()));

bool is_source_text(std::string_view s) {
    return !s.empty() && s.size() <= 32 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

bool is_version_text(std::string_view s) {
    return !s.empty() && s.size() <= 16 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// 0 <= value <= bound; -0 passes.
bool within(double value, double bound) { return value >= 0 && value <= bound; }
bool within(std::int64_t value, std::int64_t bound) { return value >= 0 && value <= bound; }

}  // namespace

std::optional<Walk> read_walk(sv::SvValue item) {
    std::array<std::optional<sv::SvValue>, kFieldCount> f;
    sv::get_fields(item, kFieldNames, f);

    Walk w;
    if (f[kSource] && f[kSource]->kind() == sv::SvKind::String && is_source_text(f[kSource]->as_string()))
        w.source = std::string(f[kSource]->as_string());
    w.resumed = f[kResumed] && f[kResumed]->kind() == sv::SvKind::Bool && f[kResumed]->as_bool();

    auto at = whole_number(f[kAt]);
    auto map = whole_int32(f[kMap]);
    auto replans = whole_int32(f[kReplans]);
    if (!at || !map || !replans) return std::nullopt;
    w.at = *at;
    w.map = *map;
    w.replans = *replans;

    // The plain numbers, each required.
    const std::pair<Field, double Walk::*> numbers[] = {
        {kSx, &Walk::sx},           {kSy, &Walk::sy},           {kGx, &Walk::gx},
        {kGy, &Walk::gy},           {kPlanSeconds, &Walk::plan_seconds}, {kPredicted, &Walk::predicted},
        {kSeconds, &Walk::seconds}, {kMoving, &Walk::moving},   {kSpeed, &Walk::speed},
        {kMounted, &Walk::mounted},
    };
    // Ranges are not tested in this loop; walk_is_plausible() judges them once the struct is full.
    for (auto [field, slot] : numbers) {
        auto n = finite_number(f[field]);
        if (!n) return std::nullopt;
        w.*slot = *n;
    }
    auto plan_yards = finite_number(f[kPlanYards]);
    auto walked = finite_number(f[kWalked]);
    if (!plan_yards || !walked) return std::nullopt;
    // Rounding comes before the range check, so the bound applies to the whole number: 1000000.4
    // becomes 1000000 and passes, 1000000.5 becomes 1000001 and rejects the walk.
    w.plan_yards = round_saturating(*plan_yards);
    w.walked = round_saturating(*walked);

    if (!f[kVersion] || f[kVersion]->kind() != sv::SvKind::String) return std::nullopt;
    std::string_view version = f[kVersion]->as_string();
    // An over-long text is rejected below anyway; do not copy it first.
    if (version.size() > 16) return std::nullopt;
    w.version = std::string(version);

    if (!walk_is_plausible(w)) return std::nullopt;
    return w;
}

bool walk_is_plausible(const Walk& w) {
    constexpr double kCoordinate = 50'000;
    constexpr double kDay = 86'400;
    // A NaN fails each of these comparisons, so it is rejected as out of range. map and replans
    // are widened by hand because a 32-bit argument converts equally well to either overload of
    // within(), and the call would be ambiguous.
    return w.at >= 1 && within(std::int64_t{w.map}, 100'000) && std::fabs(w.sx) <= kCoordinate &&
           std::fabs(w.sy) <= kCoordinate && std::fabs(w.gx) <= kCoordinate && std::fabs(w.gy) <= kCoordinate &&
           within(w.plan_yards, 1'000'000) && within(w.plan_seconds, kDay) && within(w.predicted, 10 * kDay) &&
           within(w.seconds, kDay) && within(w.moving, kDay) && within(w.walked, 1'000'000) &&
           within(w.speed, 200.0) && within(w.mounted, 1.0) && within(std::int64_t{w.replans}, 10'000) &&
           is_version_text(w.version);
}

void write_walk_json(const Walk& w, std::string& out) {
    ObjectWriter o(out);
    o.integer("at", w.at);
    o.integer("map", w.map);
    o.number("sx", w.sx);
    o.number("sy", w.sy);
    o.number("gx", w.gx);
    o.number("gy", w.gy);
    // An absent source is still written, as null, so the object has the same members for every
    // walk.
    if (w.source) o.text("source", *w.source);
    else o.null("source");
    o.boolean("resumed", w.resumed);
    o.integer("planYards", w.plan_yards);
    o.number("planSeconds", w.plan_seconds);
    o.number("predicted", w.predicted);
    o.number("seconds", w.seconds);
    o.number("moving", w.moving);
    o.integer("walked", w.walked);
    o.number("speed", w.speed);
    o.number("mounted", w.mounted);
    o.integer("replans", w.replans);
    o.text("version", w.version);
    o.close();
}

}  // namespace qbt::share
