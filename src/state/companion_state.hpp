// What the program remembers between runs: its client identifier, the packs
// it has fetched, and the records the server has already answered for.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qbt::state {

// One pack as last delivered by the server.
struct PackEntry {
    std::string etag;          // the entity tag exactly as received; empty if none
    std::int64_t version = 0;  // the pack's data version

    friend bool operator==(const PackEntry&, const PackEntry&) = default;
};

// The maps are ordered by their keys as byte strings, which is also the order
// in which they are written.
struct CompanionState {
    std::string client;                         // a UUID in text form
    std::map<std::string, PackEntry> packs;     // pack name -> entry
    std::map<std::string, std::int64_t> walks;  // identity key -> time stamp
    std::map<std::string, std::int64_t> timings;
    std::map<std::string, std::int64_t> notes;  // note identifier -> time stamp

    friend bool operator==(const CompanionState&, const CompanionState&) = default;
};

}  // namespace qbt::state
