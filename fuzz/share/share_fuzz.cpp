// libFuzzer target for the share readers end to end: the input is the text
// of an account's SavedVariables file; it is parsed, and the walks, timings
// and notes request bodies are built from it at a fixed "now", both for what
// the pass selects and for every record read regardless of time. Checks on
// every body:
// - RapidJSON reads it as one JSON value, and writing that value back in the
//   program's own forms (numbers by json::double_text, strings with only
//   quotation mark and backslash escaped) gives the body byte for byte, so
//   members stay in the order written and numbers read back to themselves;
// - each object holds the values of the record it was written from: a walk's
//   fields, a sighting's or flight time's, a note's saved entries (those
//   the body may carry, all of them, and nothing else);
// - the selection is what the records read give when filtered by the send
//   windows and the remembered keys (one of each kind is remembered).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "share/remembered.hpp"
#include "share/share_pass.hpp"
#include "share/timings.hpp"
#include "share/trouble_notes.hpp"
#include "share/walk.hpp"
#include "share/walk_upload.hpp"
#include "sv/access.hpp"
#include "sv/parser.hpp"
#include "sv/saved_files.hpp"

namespace {

namespace share = qbt::share;
namespace sv = qbt::sv;
using rapidjson::Value;

// The time the bodies are built at; the seeds' records lie around it.
constexpr std::int64_t kNow = 1'800'000'000;

std::string_view g_input;  // for the failure report

[[noreturn]] void fail(const std::string& what, const std::string& body = "") {
    std::fprintf(stderr, "share_fuzz: %s\nbody: %s\ninput: %.*s\n", what.c_str(), body.c_str(),
                 static_cast<int>(g_input.size()), g_input.data());
    std::abort();
}

// --- The body as JSON ---

// `v` written back in the forms of the upload bodies.
void render(const Value& v, std::string& out) {
    if (v.IsObject()) {
        out += '{';
        bool first = true;
        for (const auto& m : v.GetObject()) {
            if (!first) out += ',';
            first = false;
            qbt::json::append_string_minimal(out, std::string_view(m.name.GetString(), m.name.GetStringLength()));
            out += ':';
            render(m.value, out);
        }
        out += '}';
    } else if (v.IsArray()) {
        out += '[';
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            if (i != 0) out += ',';
            render(v[i], out);
        }
        out += ']';
    } else if (v.IsString()) {
        qbt::json::append_string_minimal(out, std::string_view(v.GetString(), v.GetStringLength()));
    } else if (v.IsInt64()) {
        qbt::json::append_integer(out, v.GetInt64());
    } else if (v.IsDouble()) {
        out += qbt::json::double_text(v.GetDouble());
    } else if (v.IsBool()) {
        out += v.GetBool() ? "true" : "false";
    } else if (v.IsNull()) {
        out += "null";
    } else {
        out += "?";  // an integer above the signed 64-bit range: never written
    }
}

// The body read by RapidJSON, checked to write back to itself.
rapidjson::Document read_body(const std::string& body) {
    if (body.find('\0') != std::string::npos) fail("a NUL byte in the body", body);
    if (!qbt::utf8::is_valid(body)) fail("the body is not UTF-8", body);
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag>(body.data(), body.size());
    if (doc.HasParseError()) fail("RapidJSON rejects the body at offset " + std::to_string(doc.GetErrorOffset()), body);
    std::string again;
    render(doc, again);
    if (again != body) fail("the body does not write back to itself:\n" + again, body);
    return doc;
}

// --- Values against the records ---

std::string_view text_of(const Value& v) { return std::string_view(v.GetString(), v.GetStringLength()); }

bool same_double(const Value& v, double expected) {
    return v.IsDouble() && v.GetDouble() == expected && std::signbit(v.GetDouble()) == std::signbit(expected);
}

bool same_integer(const Value& v, std::int64_t expected) { return v.IsInt64() && v.GetInt64() == expected; }

bool same_text(const Value& v, std::string_view expected) { return v.IsString() && text_of(v) == expected; }

// The object's member names, in order, joined by ",".
std::string names_of(const Value& object) {
    std::string out;
    for (const auto& m : object.GetObject()) out += std::string(text_of(m.name)) + ",";
    return out;
}

// The array member `name` of the body's top-level object, which must have
// exactly the members `names`.
const Value& array_member(const Value& root, const char* names, const char* name, std::size_t size,
                          const std::string& body) {
    if (!root.IsObject() || names_of(root) != names) fail("the body's members are not " + std::string(names), body);
    if (!same_integer(root["schema"], 1)) fail("schema is not 1", body);
    const Value& items = root[name];
    if (!items.IsArray() || items.Size() != size) fail(std::string(name) + " is no array of the records", body);
    return items;
}

void check_walk(const Value& o, const share::Walk& w, const std::string& body) {
    if (!o.IsObject() ||
        names_of(o) != "at,map,sx,sy,gx,gy,source,resumed,planYards,planSeconds,predicted,seconds,moving,walked,"
                       "speed,mounted,replans,version,")
        fail("a walk object's members", body);
    bool same = same_integer(o["at"], w.at) && same_integer(o["map"], w.map) && same_double(o["sx"], w.sx) &&
                same_double(o["sy"], w.sy) && same_double(o["gx"], w.gx) && same_double(o["gy"], w.gy) &&
                (w.source ? same_text(o["source"], *w.source) : o["source"].IsNull()) && o["resumed"].IsBool() &&
                o["resumed"].GetBool() == w.resumed && same_integer(o["planYards"], w.plan_yards) &&
                same_double(o["planSeconds"], w.plan_seconds) && same_double(o["predicted"], w.predicted) &&
                same_double(o["seconds"], w.seconds) && same_double(o["moving"], w.moving) &&
                same_integer(o["walked"], w.walked) && same_double(o["speed"], w.speed) &&
                same_double(o["mounted"], w.mounted) && same_integer(o["replans"], w.replans) &&
                same_text(o["version"], w.version);
    if (!same) fail("a walk object's values differ from the walk", body);
}

void check_walks_body(const std::vector<share::Walk>& walks) {
    std::string body = share::walks_body(walks);
    rapidjson::Document doc = read_body(body);
    const Value& items = array_member(doc, "schema,walks,", "walks", walks.size(), body);
    for (std::size_t i = 0; i < walks.size(); ++i)
        check_walk(items[static_cast<rapidjson::SizeType>(i)], walks[i], body);
}

void check_timings_body(const share::TimingSelection& selection) {
    std::string body = share::timings_body(selection);
    rapidjson::Document doc = read_body(body);
    const Value& flights = array_member(doc, "flights,schema,sightings,", "flights", selection.flights.size(), body);
    const Value& sightings = doc["sightings"];
    if (!sightings.IsArray() || sightings.Size() != selection.sightings.size()) fail("sightings", body);
    for (std::size_t i = 0; i < selection.flights.size(); ++i) {
        const Value& o = flights[static_cast<rapidjson::SizeType>(i)];
        const share::FlightTime& f = selection.flights[i];
        if (!o.IsObject() || names_of(o) != "at,hop,seconds,") fail("a flight object's members", body);
        if (!same_integer(o["at"], f.at) || !same_text(o["hop"], f.hop) || !same_double(o["seconds"], f.seconds))
            fail("a flight object's values differ from the flight time", body);
    }
    for (std::size_t i = 0; i < selection.sightings.size(); ++i) {
        const Value& o = sightings[static_cast<rapidjson::SizeType>(i)];
        const share::Sighting& s = selection.sightings[i];
        if (!o.IsObject() || names_of(o) != "at,realm,route,t0,") fail("a sighting object's members", body);
        if (!same_integer(o["at"], s.at) || !same_text(o["realm"], s.realm) || !same_text(o["route"], s.route) ||
            !same_double(o["t0"], s.t0))
            fail("a sighting object's values differ from the sighting", body);
    }
}

// What a note's saved entry `value` under `name` becomes in its object, in
// the program's forms; nothing when it is left out.
std::optional<std::string> note_member(std::string_view name, sv::SvValue value) {
    std::string out;
    switch (value.kind()) {
    case sv::SvKind::Bool: return value.as_bool() ? "true" : "false";
    case sv::SvKind::Number: {
        double n = value.as_number();
        bool integer = (name == "at" || name == "map") && std::fabs(n) < 1e15 && std::trunc(n) == n;
        if (integer) qbt::json::append_integer(out, static_cast<std::int64_t>(n));
        else out = qbt::json::double_text(n);
        return out;
    }
    case sv::SvKind::String: {
        std::string_view text = value.as_string();
        if (text.size() > 64 || qbt::utf8::has_control_character(text)) return std::nullopt;
        qbt::json::append_string_minimal(out, text);
        return out;
    }
    case sv::SvKind::Table: {
        // An array: no text key; the list items (other Int keys ignored) at
        // most 64 numbers.
        for (const sv::SvEntry& entry : value.as_table())
            if (!entry.key.is_int()) return std::nullopt;
        std::vector<sv::SvValue> items = sv::list_items(value);
        if (items.size() > 64) return std::nullopt;
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind() != sv::SvKind::Number) return std::nullopt;
            if (i != 0) out += ',';
            out += qbt::json::double_text(items[i].as_number());
        }
        out += ']';
        return out;
    }
    case sv::SvKind::Nil: return std::nullopt;
    }
    return std::nullopt;
}

// The object a note should have: its sendable entries in byte order of names.
std::string expected_note_object(sv::SvValue item) {
    static const std::string_view kFields[] = {"after", "at",    "gx", "gy", "id", "kind", "map",
                                               "plan",  "trail", "tx", "ty", "v",  "x",    "y"};
    std::string out = "{";
    for (std::string_view name : kFields) {
        auto value = sv::get_field(item, name);
        if (!value) continue;
        auto member = note_member(name, *value);
        if (!member) continue;
        if (out.size() > 1) out += ',';
        out += "\"" + std::string(name) + "\":" + *member;
    }
    return out + "}";
}

void check_notes_body(const std::vector<share::TroubleNote>& notes) {
    std::string body = share::notes_body(notes);
    rapidjson::Document doc = read_body(body);
    const Value& items = array_member(doc, "notes,schema,", "notes", notes.size(), body);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        std::string object;
        render(items[static_cast<rapidjson::SizeType>(i)], object);
        if (object != expected_note_object(notes[i].item))
            fail("a note object is not the note's sendable entries:\n" + expected_note_object(notes[i].item), body);
        const Value& o = items[static_cast<rapidjson::SizeType>(i)];
        if (!same_text(o["id"], notes[i].id)) fail("a note object's id differs from the note's", body);
    }
}

// --- The selection ---

std::vector<share::Walk> walks_of(const std::vector<sv::SvValue>& items) {
    std::vector<share::Walk> walks;
    for (sv::SvValue item : items) {
        auto walk = share::read_walk(item);
        if (!walk) fail("a selected walk does not read");
        walks.push_back(*walk);
    }
    return walks;
}

template <class T>
std::vector<T> first_of(std::vector<T> items, std::size_t limit) {
    if (items.size() > limit) items.resize(limit);
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_input = std::string_view(reinterpret_cast<const char*>(data), size);
    sv::SvParseResult parsed = sv::parse_saved_variables(g_input);
    if (!parsed.ok()) return 0;
    sv::SavedFile file;
    file.globals = std::move(parsed).globals();
    file.now = kNow;
    const sv::SvValue db = sv::saved_table(file);

    // Every record read, whatever its time.
    std::vector<share::Walk> all_walks;
    if (auto list = sv::get_field(db, "walks")) {
        for (sv::SvValue item : sv::list_items(*list))
            if (auto walk = share::read_walk(item)) all_walks.push_back(*walk);
    }
    share::TimingSelection all_timings{share::read_sightings(db), share::read_flight_times(db)};
    std::vector<share::TroubleNote> all_notes = share::read_trouble_notes(db);
    check_walks_body(all_walks);
    check_timings_body(all_timings);
    check_notes_body(all_notes);

    // The selection at kNow, with the first record of each kind remembered.
    share::Remembered walks_seen, timings_seen, notes_seen;
    if (!all_walks.empty()) walks_seen[share::walk_key(all_walks[0])] = all_walks[0].at;
    if (!all_timings.sightings.empty()) timings_seen[share::sighting_key(all_timings.sightings[0])] = 0;
    if (!all_timings.flights.empty()) timings_seen[share::flight_key(all_timings.flights[0])] = 0;
    if (!all_notes.empty()) notes_seen[std::string(all_notes[0].id)] = 0;

    const bool shares = share::sharing_enabled(db);
    const sv::SvValue shared = shares ? db : sv::SvValue();
    std::vector<share::Walk> walks = walks_of(share::select_walks(shared, kNow, walks_seen));
    share::TimingSelection timings = share::select_timings(shared, kNow, timings_seen);
    std::vector<share::TroubleNote> notes = share::select_trouble_notes(shared, kNow, notes_seen);
    check_walks_body(walks);
    check_timings_body(timings);
    check_notes_body(notes);

    // The same selection from the records read.
    std::vector<share::Walk> expected_walks;
    share::TimingSelection expected_timings;
    std::vector<share::TroubleNote> expected_notes;
    if (shares) {
        for (const share::Walk& w : all_walks)
            if (share::in_send_window(w.at, kNow, share::kWalkWindow) && !walks_seen.contains(share::walk_key(w)))
                expected_walks.push_back(w);
        for (const share::Sighting& s : all_timings.sightings)
            if (share::in_send_window(s.at, kNow, share::kSightingWindow) &&
                !timings_seen.contains(share::sighting_key(s)))
                expected_timings.sightings.push_back(s);
        for (const share::FlightTime& f : all_timings.flights)
            if (share::in_send_window(f.at, kNow, share::kFlightWindow) && !timings_seen.contains(share::flight_key(f)))
                expected_timings.flights.push_back(f);
        for (const share::TroubleNote& n : all_notes)
            if (share::in_send_window(n.at, kNow, share::kNoteWindow) && !notes_seen.contains(n.id))
                expected_notes.push_back(n);
    }
    expected_timings.sightings = first_of(expected_timings.sightings, share::kTimingsPerPass);
    expected_timings.flights = first_of(expected_timings.flights, share::kTimingsPerPass);
    if (share::walks_body(walks) != share::walks_body(expected_walks)) fail("the walks selected");
    if (share::timings_body(timings) != share::timings_body(expected_timings)) fail("the timings selected");
    if (share::notes_body(notes) != share::notes_body(expected_notes)) fail("the notes selected");
    return 0;
}
