// Helpers for tests of word-at-a-time byte tests: eight bytes as a word, and
// the lane a test marks against the byte a plain loop finds.
#pragma once

#include <array>
#include <cstddef>

#include "base/word_scan.hpp"

namespace qbt::testing {

using LaneBytes = std::array<unsigned char, word_scan::kWordBytes>;

inline word_scan::Word word_of(const LaneBytes& b) { return word_scan::load(reinterpret_cast<const char*>(b.data())); }

// The index of the first byte for which `holds` is true, or 8.
template <class Pred>
std::size_t first_where(const LaneBytes& b, Pred holds) {
    std::size_t i = 0;
    while (i < b.size() && !holds(b[i])) ++i;
    return i;
}

// The first lane a test marks, or 8 for none.
inline std::size_t first_lane(word_scan::Word marks) {
    return marks == 0 ? word_scan::kWordBytes : word_scan::first_marked(marks);
}

}  // namespace qbt::testing
