/*
 * Parses an upload body as JSON and compares it with fixed tables of member names and kinds. The
 * outer object is checked first, then the schema number, then the array items, and the first
 * mismatch is returned as a message that names its place. Walks, flights and sightings must match
 * their table exactly, while notes may leave out members as long as the rest keep their order.
 */
#include "upload_shapes.hpp"

#include <span>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace qbt::sync_server {

namespace {

using Value = rapidjson::Value;

enum class Kind { integer, number, text, text_or_null, boolean, array };

struct Member {
    std::string_view name;
    Kind kind;
};

// check_object steps through table and object side by side, so the order of the entries is part of
// the shape: moving one changes which bodies are accepted.
constexpr Member walks_body[] = {{"schema", Kind::integer}, {"walks", Kind::array}};
constexpr Member timings_body[] = {{"flights", Kind::array}, {"schema", Kind::integer}, {"sightings", Kind::array}};
constexpr Member notes_body[] = {{"notes", Kind::array}, {"schema", Kind::integer}};

constexpr Member walk[] = {
    {"at", Kind::integer},        {"map", Kind::integer},       {"sx", Kind::number},
    {"sy", Kind::number},         {"gx", Kind::number},         {"gy", Kind::number},
    {"source", Kind::text_or_null}, {"resumed", Kind::boolean},  {"planYards", Kind::integer},
    {"planSeconds", Kind::number}, {"predicted", Kind::number},  {"seconds", Kind::number},
    {"moving", Kind::number},     {"walked", Kind::integer},    {"speed", Kind::number},
    {"mounted", Kind::number},    {"replans", Kind::integer},   {"version", Kind::text},
};
constexpr Member flight[] = {{"at", Kind::integer}, {"hop", Kind::text}, {"seconds", Kind::number}};
constexpr Member sighting[] = {
    {"at", Kind::integer}, {"realm", Kind::text}, {"route", Kind::text}, {"t0", Kind::number}};

// The member names a note object may hold, in the byte order they must have.
constexpr std::string_view note_names[] = {"after", "at",   "gx",    "gy", "id", "kind", "map",
                                           "plan",  "trail", "tx",   "ty", "v",  "x",    "y"};

bool has_kind(const Value& v, Kind kind) {
    switch (kind) {
    // RapidJSON reads 3 as an integer but 3.0 as a double, so 3.0 fails here and passes only as a
    // number. An integer outside the signed 64-bit range fails here too.
    case Kind::integer: return v.IsInt64();
    case Kind::number: return v.IsNumber();
    case Kind::text: return v.IsString();
    case Kind::text_or_null: return v.IsString() || v.IsNull();
    case Kind::boolean: return v.IsBool();
    case Kind::array: return v.IsArray();
    }
    return false;
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::integer: return "an integer";
    case Kind::number: return "a number";
    case Kind::text: return "a string";
    case Kind::text_or_null: return "a string or null";
    case Kind::boolean: return "a boolean";
    case Kind::array: return "an array";
    }
    return "?";
}

// The length is passed on because a JSON name may contain a NUL character. The view points into
// the document and is valid only as long as that is.
std::string_view name_of(const Value& member_name) {
    return {member_name.GetString(), member_name.GetStringLength()};
}

// Nothing when `v` is an object with exactly `members`, in that order and of
// those kinds; otherwise what is wrong, naming `where`.
std::optional<std::string> check_object(const Value& v, std::span<const Member> members, const std::string& where) {
    if (!v.IsObject()) return where + " is not an object";
    auto it = v.MemberBegin();
    for (const Member& m : members) {
        // A missing, misplaced or repeated member shows up as a wrong name at this position: in a
        // sighting that puts realm before at, the first name is not "at", so "at" is the one
        // reported.
        if (it == v.MemberEnd() || name_of(it->name) != m.name)
            return where + " lacks member " + std::string(m.name) + " in its place";
        if (!has_kind(it->value, m.kind))
            return where + "." + std::string(m.name) + " is not " + std::string(kind_name(m.kind));
        ++it;
    }
    if (it != v.MemberEnd()) return where + " has the extra member " + std::string(name_of(it->name));
    return std::nullopt;
}

// Items count from 0 in the message, and an empty array passes.
std::optional<std::string> check_items(const Value& array, std::span<const Member> members, const std::string& where) {
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i)
        if (auto problem = check_object(array[i], members, where + "[" + std::to_string(i) + "]")) return problem;
    return std::nullopt;
}

std::optional<std::string> check_notes(const Value& array) {
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
        std::string where = "notes[" + std::to_string(i) + "]";
        const Value& note = array[i];
        if (!note.IsObject()) return where + " is not an object";
        // This only moves forward through note_names, so names may be skipped but not revisited.
        // For at then id, it matches "at", steps to "gx" and goes on to "id". For id then at, it
        // is already past "at" and runs to the end, so the note is refused; a repeated name fails
        // the same way.
        const std::string_view* next = std::begin(note_names);
        for (auto it = note.MemberBegin(); it != note.MemberEnd(); ++it) {
            while (next != std::end(note_names) && *next != name_of(it->name)) ++next;
            if (next == std::end(note_names))
                return where + " has the unknown or misplaced member " + std::string(name_of(it->name));
            ++next;
        }
        // Only id and at are required. HasMember comes first because operator[] needs the member
        // to exist.
        if (!note.HasMember("id") || !note["id"].IsString()) return where + ".id is not a string";
        if (!note.HasMember("at") || !note["at"].IsInt64()) return where + ".at is not an integer";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_upload_shape(Endpoint endpoint, std::string_view body) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    // An empty body ends here, as does one with more text after its JSON value.
    if (doc.HasParseError())
        return std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
               std::to_string(doc.GetErrorOffset());
    switch (endpoint) {
    case Endpoint::walks:
        if (auto problem = check_object(doc, walks_body, "body")) return problem;
        // Relies on check_object having shown that schema is present and an integer.
        if (doc["schema"].GetInt64() != 1) return "body.schema is not 1";
        return check_items(doc["walks"], walk, "walks");
    case Endpoint::timings:
        if (auto problem = check_object(doc, timings_body, "body")) return problem;
        if (doc["schema"].GetInt64() != 1) return "body.schema is not 1";
        if (auto problem = check_items(doc["flights"], flight, "flights")) return problem;
        return check_items(doc["sightings"], sighting, "sightings");
    case Endpoint::notes:
        if (auto problem = check_object(doc, notes_body, "body")) return problem;
        if (doc["schema"].GetInt64() != 1) return "body.schema is not 1";
        return check_notes(doc["notes"]);
    case Endpoint::packs:
        break;
    }
    return "this endpoint takes no upload";
}

}  // namespace qbt::sync_server
