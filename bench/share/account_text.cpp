/*
 * Builds, as Lua source text, an account's saved-variables file of made-up records that come out
 * the same for the same seed and calls. The add methods draw values from one generator and either
 * append finished text (flights, notes) or keep items apart (walks, departures), because finish()
 * still has to number or shuffle those. Byte counts kept along the way let size() give the
 * finished length without building the text, so a change to how finish() writes a record must be
 * matched in them. Stamps come from a record's number, not from the generator.
 */
#include "account_text.hpp"

#include <algorithm>
#include <cstdio>

namespace qbt::bench {
namespace {

constexpr long long kDay = 86'400;
// How far back the records go: well inside their send windows (walks and
// flight times 90 days, sightings 11 h 50 min, notes 180 days), so that a
// run started up to ten minutes after `now` still sends every one.
constexpr long long kWalkSpan = 80 * kDay;
constexpr long long kSightingSpan = 10 * 3600;
constexpr long long kFlightSpan = 80 * kDay;
constexpr long long kNoteSpan = 170 * kDay;
// The newest record is this old at `now`.
constexpr long long kNewest = 120;

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.14g", v);
    return text;
}

std::string indent(int depth) { return std::string(static_cast<std::size_t>(depth), '\t'); }

void field(std::string& out, int depth, const char* key, const std::string& value) {
    out += indent(depth);
    out += "[\"";
    out += key;
    out += "\"] = ";
    out += value;
    out += ",\n";
}

// The string goes in unescaped, so it must hold no quote, backslash or newline; the values passed
// in below hold none.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Rounds down, so `total` records spaced this far apart stay within the span: 1,000 walks give
// 6,912,000 / 1,000 = 6,912 seconds. More records than seconds give 0, which stamps_fit() turns
// down. No records give 1, which avoids a division by zero and lets that kind pass.
long long step(long long span, long long total) { return total > 0 ? span / total : 1; }

// "}, -- [n]" closing the n-th item of a list at `depth`.
std::string item_end(int depth, long long n) { return indent(depth) + "}, -- [" + std::to_string(n) + "]\n"; }

std::size_t decimal_digits(long long n) { return std::to_string(n).size(); }

}  // namespace

// The totals must be the same for every account of one run: with differing steps, records of two
// accounts could get the same stamp.
AccountText::AccountText(long long now, unsigned long long seed, long long total_walks, long long total_sightings,
                         long long total_flights, long long total_notes)
    : now_(now),
      seed_(seed),
      rng_(seed),
      walk_step_(step(kWalkSpan, total_walks)),
      sighting_step_(step(kSightingSpan, total_sightings)),
      flight_step_(step(kFlightSpan, total_flights)),
      note_step_(step(kNoteSpan, total_notes)),
      total_walks_(total_walks),
      total_sightings_(total_sightings),
      total_flights_(total_flights),
      total_notes_(total_notes) {}

// 36,000 sightings still get a step of one second in their ten hours; 36,001 get 0, and all of
// them would share one stamp.
bool AccountText::stamps_fit() const {
    return walk_step_ >= 1 && sighting_step_ >= 1 && flight_step_ >= 1 && note_step_ >= 1;
}

// Each field is a statement of its own, so the draws happen in the written order. Moving, adding
// or removing one changes the values that the same seed gives.
std::string AccountText::walk_item(long long at) {
    // Keys in one fixed unsorted order, as the game's hash table gives them.
    std::string out = indent(2) + "{\n";
    field(out, 3, "planYards", std::to_string(integer(10, 4000)));
    field(out, 3, "gy", number(uniform(-5000, 5000)));
    field(out, 3, "moving", number(uniform(5, 900)));
    field(out, 3, "version", quoted("1.4." + std::to_string(integer(0, 9))));
    field(out, 3, "sx", number(uniform(-5000, 5000)));
    field(out, 3, "at", std::to_string(at));
    field(out, 3, "mounted", number(uniform(0, 1)));
    field(out, 3, "replans", std::to_string(integer(0, 4)));
    field(out, 3, "speed", number(uniform(1, 30)));
    field(out, 3, "source", quoted(integer(0, 1) ? "taxi_node" : "manual"));
    field(out, 3, "planSeconds", number(uniform(5, 900)));
    field(out, 3, "map", std::to_string(integer(1, 2000)));
    field(out, 3, "walked", std::to_string(integer(10, 4000)));
    field(out, 3, "gx", number(uniform(-5000, 5000)));
    field(out, 3, "predicted", number(uniform(5, 900)));
    field(out, 3, "resumed", integer(0, 9) == 0 ? "true" : "false");
    field(out, 3, "seconds", number(uniform(5, 900)));
    field(out, 3, "sy", number(uniform(-5000, 5000)));
    return out;
}

// With 1,000 walks, number 999 is stamped now - 120 and number 0 is stamped now - 120 - 999 *
// 6,912, about 79.9 days back.
void AccountText::add_walk(long long n) {
    // Every walk has an `at` of its own, so its identity key is unique.
    walks_.push_back(walk_item(now_ - kNewest - (total_walks_ - 1 - n) * walk_step_));
    count_walk(walks_.back(), 1);
}

void AccountText::count_walk(const std::string& item, int sign) {
    // The n-th closing line: two tabs, "}, -- [", n, "]\n".
    const std::size_t items = old_walks_.size() + walks_.size() + (sign > 0 ? 0 : 1);
    const std::size_t bytes = item.size() + 11 + decimal_digits(static_cast<long long>(items));
    if (sign > 0) walk_bytes_ += bytes;
    else walk_bytes_ -= bytes;
}

// The walk is added first and measured afterwards, since its length depends on the values drawn. A
// file of exactly `limit` bytes still fits. False means the walk was taken out again, so a caller
// can loop until then. The other add methods check no limit, so their records should go in before
// the filling starts.
bool AccountText::add_old_walk_within(long long n, std::size_t limit) {
    old_walks_.push_back(walk_item(now_ - 100 * kDay - n * 60));
    count_walk(old_walks_.back(), 1);
    if (size() <= limit) return true;
    // The text has to outlive pop_back(), as count_walk() needs its length to undo the count.
    std::string dropped = std::move(old_walks_.back());
    old_walks_.pop_back();
    count_walk(dropped, -1);
    return false;
}

void AccountText::add_sighting(long long n) {
    static const char* realms[] = {"Argent Dawn", "Kazzak", "Die Aldor", "Nethergarde Keep", "Пламегор"};
    const long long at = now_ - kNewest - (total_sightings_ - 1 - n) * sighting_step_;
    // The route number alone makes the "route@realm" key unique.
    const std::string key = std::to_string(100'000 + n) + "@" + realms[integer(0, 4)];
    std::string entry = indent(2) + "[\"" + key + "\"] = {\n";
    field(entry, 3, "t0", number(static_cast<double>(at) - uniform(0, 600)));
    field(entry, 3, "at", std::to_string(at));
    entry += indent(2) + "},\n";
    departure_bytes_ += entry.size();
    departures_.push_back(std::move(entry));
}

void AccountText::add_flight(long long n) {
    const long long at = now_ - kNewest - (total_flights_ - 1 - n) * flight_step_;
    flights_ += indent(3) + "{\n";
    field(flights_, 4, "seconds", number(uniform(5, 1800)));
    field(flights_, 4, "hop", quoted(std::to_string(integer(1, 400)) + ">" + std::to_string(integer(1, 400))));
    field(flights_, 4, "at", std::to_string(at));
    flights_ += item_end(3, ++flight_items_);
}

void AccountText::add_note(long long n) {
    static const char* kinds[] = {"stuck", "mob", "water", "fall"};
    const long long at = now_ - kNewest - (total_notes_ - 1 - n) * note_step_;
    notes_ += indent(2) + "{\n";
    field(notes_, 3, "kind", quoted(kinds[integer(0, 3)]));
    field(notes_, 3, "id", quoted("n-" + std::to_string(at) + "-" + std::to_string(n)));
    field(notes_, 3, "map", std::to_string(integer(1, 2000)));
    field(notes_, 3, "at", std::to_string(at));
    field(notes_, 3, "x", number(uniform(0, 1)));
    field(notes_, 3, "y", number(uniform(0, 1)));
    notes_ += indent(3) + "[\"trail\"] = {\n";
    for (long long i = 1, count = integer(2, 8); i <= count; ++i)
        notes_ += indent(4) + number(uniform(-5000, 5000)) + ", -- [" + std::to_string(i) + "]\n";
    notes_ += indent(3) + "},\n";
    field(notes_, 3, "v", "1");
    notes_ += item_end(2, ++note_items_);
}

std::size_t AccountText::size() const {
    // finish() does not call size(), so this does not recurse. The text around the records is the
    // same for every account, so one empty account, measured once, serves all objects.
    static const std::size_t frame = AccountText(0, 0, 0, 0, 0, 0).finish().size();
    return frame + walk_bytes_ + departure_bytes_ + flights_.size() + notes_.size();
}

std::string AccountText::finish() const {
    std::string walks;
    walks.reserve(walk_bytes_);
    long long n = 0;
    // One counter runs through both lists: after two old walks, the first new one is number 3.
    for (const auto* list : {&old_walks_, &walks_})
        for (const std::string& item : *list) walks += item + item_end(2, ++n);

    std::vector<std::string> shuffled = departures_;
    // A generator made afresh from the seed leaves rng_ alone, so finish() can be const and
    // repeated calls give the same order.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(seed_ ^ 0x5eed));
    std::string departures;
    departures.reserve(departure_bytes_);
    for (const std::string& entry : shuffled) departures += entry;

    std::string out = "\nQuorbitDB = {\n";
    out += indent(1) + "[\"notes\"] = {\n" + notes_ + indent(1) + "},\n";
    field(out, 1, "shareWalks", "true");
    out += indent(1) + "[\"departures\"] = {\n" + departures + indent(1) + "},\n";
    out += indent(1) + "[\"walks\"] = {\n" + walks + indent(1) + "},\n";
    out += indent(1) + "[\"flights\"] = {\n" + indent(2) + "[\"log\"] = {\n" + flights_ + indent(2) + "},\n" +
           indent(1) + "},\n";
    field(out, 1, "schema", "3");
    out += "}\nQuorbitCharDB = nil\n";
    return out;
}

}  // namespace qbt::bench
