// What the program remembers between runs: its client identifier, the packs
// it has fetched, and the records the server has already answered for.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace qbt::state {

// One pack as last delivered by the server.
struct PackEntry {
    std::string etag;          // the entity tag exactly as received; empty if none
    std::int64_t version = 0;  // the pack's data version

    friend bool operator==(const PackEntry&, const PackEntry&) = default;
};

// Records the server has answered for: identity key -> the record's own time
// stamp. Looked up by string_view too, so a key need not be copied to be
// tested.
using RememberedMap = std::map<std::string, std::int64_t, std::less<>>;

// The maps are ordered by their keys as byte strings, which is also the order
// in which they are written.
struct CompanionState {
    std::string client;                         // a UUID in text form
    std::map<std::string, PackEntry> packs;     // pack name -> entry
    RememberedMap walks;    // walk identity key -> time stamp
    RememberedMap timings;  // sighting or flight key -> time stamp
    RememberedMap notes;    // note identifier -> time stamp

    friend bool operator==(const CompanionState&, const CompanionState&) = default;
};

}  // namespace qbt::state
