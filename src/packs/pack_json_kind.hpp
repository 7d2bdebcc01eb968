// The kinds of value of the pack reader's tree (pack_json.hpp). Apart from
// that header because the tree's nodes (pack_json_node.hpp) store them too.
#pragma once

#include <cstdint>

namespace qbt::packs {

enum class JsonKind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,  // no sign, fraction or exponent; 0 to 2^64-1
    negative_integer,  // a minus sign, no fraction or exponent; -2^63 to -1
    floating_point,    // any other number, -0 included; rounded to the nearest double
    string,
    array,
    object,
    too_deep,  // an array or object at depth 8 that has elements or members
};

}  // namespace qbt::packs
