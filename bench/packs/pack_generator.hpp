// A pack of the shape the sync server sends (routes with sightings, flight
// times, per-realm offsets), made up deterministically for measurements.
#pragma once

#include <cstddef>
#include <string>

namespace qbt::bench {

// A pack text of at most `max_size` bytes and close to it.
std::string generate_pack(std::size_t max_size);

}  // namespace qbt::bench
