// Helpers for tests of word-at-a-time byte tests: eight bytes as a word, and
// the lane a test marks against the byte a plain loop finds.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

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

// Words with a byte of every value at every position: the bytes before it
// from `neighbours` (values next to those the tests look for), the bytes
// after it drawn from `rng`, matching or not.
template <class Rng>
std::vector<LaneBytes> words_around_each_byte(std::span<const unsigned char> neighbours, Rng& rng) {
    std::vector<LaneBytes> words;
    for (int value = 0; value < 256; ++value) {
        for (std::size_t at = 0; at < word_scan::kWordBytes; ++at) {
            for (unsigned char fill : neighbours) {
                LaneBytes b;
                for (std::size_t i = 0; i < word_scan::kWordBytes; ++i)
                    b[i] = i < at ? fill : static_cast<unsigned char>(i == at ? value : rng() % 256);
                words.push_back(b);
            }
        }
    }
    return words;
}

// The first lane a test marks, or 8 for none.
inline std::size_t first_lane(word_scan::Word marks) {
    return marks == 0 ? word_scan::kWordBytes : word_scan::first_marked(marks);
}

}  // namespace qbt::testing
