// SavedVariables text of the addon's records for the sharing tests: one
// function per kind of record, and the QuorbitDB assignment around them.
#pragma once

#include <cstdint>
#include <string>

namespace qbt::testing {

// A plausible saved walk; `map` and `sx` make its key unique in a test.
inline std::string walk_item(std::int64_t at, int map, double sx = 1.0) {
    char sx_text[32];
    std::snprintf(sx_text, sizeof sx_text, "%.17g", sx);
    return "{ [\"at\"] = " + std::to_string(at) + ", [\"map\"] = " + std::to_string(map) + ", [\"sx\"] = " +
           sx_text +
           ", [\"sy\"] = 2, [\"gx\"] = 3, [\"gy\"] = 4, [\"planYards\"] = 10, [\"planSeconds\"] = 11,"
           " [\"predicted\"] = 12, [\"seconds\"] = 13, [\"moving\"] = 14, [\"walked\"] = 15, [\"speed\"] = 1.5,"
           " [\"mounted\"] = 0.5, [\"replans\"] = 0, [\"version\"] = \"1.0\" },\n";
}

// A departures entry seen at `at`, leaving half a minute earlier.
inline std::string sighting_entry(const std::string& route, const std::string& realm, std::int64_t at) {
    return "[\"" + route + "@" + realm + "\"] = { [\"t0\"] = " + std::to_string(at - 30) + ".5, [\"at\"] = " +
           std::to_string(at) + " },\n";
}

inline std::string flight_item(const std::string& hop, std::int64_t at) {
    return "{ [\"hop\"] = \"" + hop + "\", [\"seconds\"] = 95.25, [\"at\"] = " + std::to_string(at) + " },\n";
}

inline std::string note_item(const std::string& id, std::int64_t at) {
    return "{ [\"id\"] = \"" + id + "\", [\"at\"] = " + std::to_string(at) +
           ", [\"kind\"] = \"stuck\", [\"map\"] = 1429, [\"x\"] = 0.25 },\n";
}

// `count` walks stamped `at` on maps first_map, first_map + 1, ...
inline std::string walk_items(int count, std::int64_t at, int first_map = 0) {
    std::string out;
    for (int i = 0; i < count; ++i) out += walk_item(at, first_map + i);
    return out;
}
inline std::string sighting_entries(int count, std::int64_t at, int first_route = 1000) {
    std::string out;
    for (int i = 0; i < count; ++i) out += sighting_entry(std::to_string(first_route + i), "Realm", at);
    return out;
}
inline std::string flight_items(int count, std::int64_t at) {
    std::string out;
    for (int i = 0; i < count; ++i) out += flight_item("1>" + std::to_string(i), at);
    return out;
}
inline std::string note_items(int count, std::int64_t at, const std::string& prefix = "n") {
    std::string out;
    for (int i = 0; i < count; ++i) out += note_item(prefix + std::to_string(i), at);
    return out;
}

struct AccountRecords {
    std::string walks;       // items, as walk_items() writes them
    std::string departures;  // entries
    std::string flights;     // log items
    std::string notes;       // items
    std::string extra;       // further fields of QuorbitDB, e.g. "shareWalks = false,"
};

// The file's text: QuorbitDB with the records, and another global after it.
inline std::string quorbit_file(const AccountRecords& r) {
    return "\nQuorbitDB = {\n" + r.extra + "\n[\"walks\"] = {\n" + r.walks + "},\n[\"departures\"] = {\n" +
           r.departures + "},\n[\"flights\"] = { [\"log\"] = {\n" + r.flights + "} },\n[\"notes\"] = {\n" + r.notes +
           "},\n}\nQuorbitCharDB = nil\n";
}

}  // namespace qbt::testing
