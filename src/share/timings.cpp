/*
 * Turns the departures and flight log of a saved table into one upload and remembers what was
 * answered. Two walkers check each entry and hand the valid ones to a callback, which both the
 * plain readers and the selection use. Selection drops records outside their time window or
 * already remembered, and caps each kind. The upload then builds the body and passes send_batch a
 * callback that stores the keys. Records hold views into the saved tree, so that tree must outlive
 * the upload.
 */
#include "share/timings.hpp"

#include <algorithm>
#include <cmath>

#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "share/body_writer.hpp"
#include "share/saved_numbers.hpp"
#include "share/upload.hpp"
#include "sv/access.hpp"

namespace qbt::share {
namespace {

// Two days: the largest distance between a departure and its sighting.
constexpr double kSightingSpan = 172'800;

// True for an empty text as well, so callers that need at least one digit check the length
// themselves.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_route(std::string_view s) { return !s.empty() && s.size() <= 16 && all_digits(s); }

// An empty realm passes: the key "12@" gives route "12" and realm "".
bool is_realm(std::string_view s) { return s.size() <= 64 && !utf8::has_control_character(s); }

// Digits, ">", digits; at most 16 bytes.
bool is_hop(std::string_view s) {
    // For "12>34" the arrow is at 2 and both sides are digits. ">34" and "12>" fail the position
    // checks, and "1>2>3" fails because the second part still holds an arrow.
    std::size_t arrow = s.find('>');
    return s.size() <= 16 && arrow != std::string_view::npos && arrow != 0 && arrow + 1 != s.size() &&
           all_digits(s.substr(0, arrow)) && all_digits(s.substr(arrow + 1));
}

std::optional<Sighting> read_sighting(const sv::SvEntry& entry) {
    std::string_view key = entry.key.as_str();
    std::size_t at_sign = key.find('@');
    if (at_sign == std::string_view::npos) return std::nullopt;
    Sighting s{key.substr(0, at_sign), key.substr(at_sign + 1), 0, 0};
    if (!is_route(s.route) || !is_realm(s.realm)) return std::nullopt;
    auto t0 = finite_number(sv::get_field(entry.value, "t0"));
    auto at = whole_number(sv::get_field(entry.value, "at"));
    // The distance counts in both directions and must be strictly below the limit: exactly 172800
    // seconds apart is refused.
    if (!t0 || !at || !(std::fabs(*t0 - static_cast<double>(*at)) < kSightingSpan)) return std::nullopt;
    s.t0 = *t0;
    s.at = *at;
    return s;
}

std::optional<FlightTime> read_flight_time(sv::SvValue item) {
    auto hop = sv::get_field(item, "hop");
    if (!hop || hop->kind() != sv::SvKind::String || !is_hop(hop->as_string())) return std::nullopt;
    auto seconds = finite_number(sv::get_field(item, "seconds"));
    // Both bounds are accepted, so 5 and 1800 themselves pass.
    if (!seconds || *seconds < 5 || *seconds > 1800) return std::nullopt;
    auto at = whole_number(sv::get_field(item, "at"));
    if (!at) return std::nullopt;
    return FlightTime{hop->as_string(), *seconds, *at};
}

// Calls `take` with each sighting of `db` in table order until it says stop.
template <class Take>
void for_each_sighting(sv::SvValue db, Take take) {
    auto departures = sv::get_field(db, "departures");
    if (!departures || !departures->is_table()) return;
    for (const sv::SvEntry& entry : departures->as_table()) {
        // The key is read as text further on, so integer keys must be passed over here.
        if (entry.key.is_int()) continue;
        // An entry that does not fit is skipped without calling the callback; only a false from
        // the callback ends the walk.
        if (auto s = read_sighting(entry); s && !take(*s)) return;
    }
}

// Calls `take` with each flight time of `db` in log order until it says stop.
template <class Take>
void for_each_flight_time(sv::SvValue db, Take take) {
    auto log = sv::get_field(sv::get_field(db, "flights").value_or(sv::SvValue()), "log");
    if (!log) return;
    for (sv::SvValue item : sv::list_items(*log)) {
        if (auto f = read_flight_time(item); f && !take(*f)) return;
    }
}

// Write a record's key into `key`, reusing its memory.
void write_sighting_key(std::string& key, const Sighting& s) {
    // The prefixes "s:" and "f:" keep the two kinds apart in the one remembered map. Route 12,
    // realm Abc and stamp 1000 give "s:12@Abc:1000".
    key.assign("s:");
    key += s.route;
    key += '@';
    key += s.realm;
    key += ':';
    json::append_integer(key, s.at);
}

void write_flight_key(std::string& key, const FlightTime& f) {
    key.assign("f:");
    key += f.hop;
    key += ':';
    json::append_integer(key, f.at);
}

// The objects of the timings body, members in byte order of their names.
void write_flight(const FlightTime& f, std::string& out) {
    ObjectWriter o(out);
    o.integer("at", f.at);
    o.text("hop", f.hop);
    o.number("seconds", f.seconds);
    o.close();
}

void write_sighting(const Sighting& s, std::string& out) {
    ObjectWriter o(out);
    o.integer("at", s.at);
    o.text("realm", s.realm);
    o.text("route", s.route);
    o.number("t0", s.t0);
    o.close();
}

}  // namespace

std::vector<Sighting> read_sightings(sv::SvValue db) {
    std::vector<Sighting> out;
    // The comma expression yields true after the push, so the walk runs to the end of the table.
    for_each_sighting(db, [&](const Sighting& s) { return out.push_back(s), true; });
    return out;
}

std::vector<FlightTime> read_flight_times(sv::SvValue db) {
    std::vector<FlightTime> out;
    for_each_flight_time(db, [&](const FlightTime& f) { return out.push_back(f), true; });
    return out;
}

std::string sighting_key(const Sighting& s) {
    std::string key;
    write_sighting_key(key, s);
    return key;
}

std::string flight_key(const FlightTime& f) {
    std::string key;
    write_flight_key(key, f);
    return key;
}

TimingSelection select_timings(sv::SvValue db, std::int64_t now, const Remembered& timings) {
    TimingSelection selection;
    std::string key;  // one buffer for every key looked up
    for_each_sighting(db, [&](const Sighting& s) {
        // Both ends are included: at now 1000000, stamps from 957400 to 1000300 pass.
        if (in_send_window(s.at, now, kSightingWindow)) {
            write_sighting_key(key, s);
            // Only the remembered map is consulted, so two equal keys within one file are both
            // selected.
            if (!timings.contains(key)) selection.sightings.push_back(s);
        }
        // Stops the walk once the cap is reached. Records left over are not remembered by this
        // upload, so they can still be chosen later while their window lasts.
        return selection.sightings.size() < kTimingsPerPass;
    });
    for_each_flight_time(db, [&](const FlightTime& f) {
        if (in_send_window(f.at, now, kFlightWindow)) {
            write_flight_key(key, f);
            if (!timings.contains(key)) selection.flights.push_back(f);
        }
        return selection.flights.size() < kTimingsPerPass;
    });
    return selection;
}

std::string timings_body(const TimingSelection& selection) {
    std::string body;
    // A size estimate to limit regrowth, not a bound: two flights and one sighting reserve 64 +
    // 128 + 128 = 320 bytes.
    body.reserve(64 + selection.flights.size() * 64 + selection.sightings.size() * 128);
    ObjectWriter o(body);
    append_array(o.member("flights"), selection.flights, write_flight);
    o.integer("schema", 1);
    append_array(o.member("sightings"), selection.sightings, write_sighting);
    o.close();
    return body;
}

Status upload_timings(ShareContext& context, std::string_view base, const TimingSelection& selection) {
    // Does not look at the verdict, so refused records are remembered like accepted ones and are
    // not selected again while their keys stay in the map.
    auto remember = [&] {
        for (const Sighting& s : selection.sightings) context.state.timings.insert_or_assign(sighting_key(s), s.at);
        for (const FlightTime& f : selection.flights) context.state.timings.insert_or_assign(flight_key(f), f.at);
    };
    // An error returns from here, before any progress line is written.
    QBT_TRY_ASSIGN(UploadAnswer answer,
                   send_batch(context, base, Endpoint::timings, timings_body(selection), remember));
    print_progress(context.output, std::string(answer.verdict == UploadVerdict::Accepted ? "shared"
                                                                                         : "the server refused") +
                                       " " + std::to_string(selection.sightings.size()) + " sighting(s) and " +
                                       std::to_string(selection.flights.size()) + " flight time(s)");
    // A refusal also ends in success, so the caller goes on to the notes and walks.
    return success();
}

}  // namespace qbt::share
