// The SavedVariables reader's word steps: the tests of eight bytes at once
// from base/word_scan.hpp, which the reader spells scan::load,
// scan::equal_lanes and so on, and the text heads that recently stored
// strings are found again by.
#pragma once

#include <algorithm>
#include <cstddef>

#include "base/inline.hpp"
#include "base/word_scan.hpp"

// The reader's steps that must be inlined into its loops are
// QBT_ALWAYS_INLINE: a call per value costs a good part of the reading time,
// and compilers leave some of the larger steps out of line.

namespace qbt::sv::scan {

using namespace qbt::word_scan;

// The first sixteen bytes of a text, zeros past its end. With its length, it
// is what a recently stored text is found again by.
struct TextHead {
    Word first = 0, second = 0;
};

// The head of the `n` bytes at `p`, of which `readable` bytes (at least `n`)
// may be read: with sixteen readable bytes, two whole words are loaded and
// the bytes past the text cleared.
inline TextHead text_head(const char* p, std::size_t n, std::size_t readable) {
    if (readable >= 2 * kWordBytes)
        return {keep_low_bytes(load(p), n), keep_low_bytes(load(p + kWordBytes), n > kWordBytes ? n - kWordBytes : 0)};
    return {load_short(p, std::min(n, kWordBytes)),
            n > kWordBytes ? load_short(p + kWordBytes, std::min(n - kWordBytes, kWordBytes)) : 0};
}

}  // namespace qbt::sv::scan
