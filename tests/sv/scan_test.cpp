#include "sv/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/word_lanes.hpp"
#include "sv/literals.hpp"

namespace qbt::sv::scan {
namespace {

using Bytes = testing::LaneBytes;
using testing::first_lane;
using testing::first_where;
using testing::word_of;

bool is_stop(unsigned char b, unsigned char quote) { return b == quote || b == '\\' || b == '\n'; }

// Words in which the byte that decides sits at every position, with bytes
// next to it that a carry or borrow would disturb: every byte value at
// every position, the bytes before it from a set of neighbours of the
// tested values, the bytes after it random (matching or not).
std::vector<Bytes> tricky_words() {
    std::mt19937 rng(12);
    const unsigned char before[] = {'a', '0', '9', 0x00, 0x01, 0x7F, 0x80, 0xFF, '"' + 1, '\\' - 1, '\n' + 1, '/', ':'};
    return testing::words_around_each_byte(before, rng);
}

// The tests themselves are checked in tests/base/word_scan_test.cpp; this
// checks the reader's combination of them.
TEST(SvScanTest, StringStopsAreFoundWherePassingThemCarries) {
    const std::vector<Bytes> words = tricky_words();
    for (const Bytes& b : words) {
        const Word w = word_of(b);
        for (unsigned char quote : {'"', '\''}) {
            const std::size_t stop = first_where(b, [&](unsigned char c) { return is_stop(c, quote); });
            ASSERT_EQ(first_lane(string_stops(w, quote)), stop);
            if (stop < kWordBytes) {
                Bytes kept{};
                std::memcpy(kept.data(), b.data(), stop);
                ASSERT_EQ(before_first(w, string_stops(w, quote)), word_of(kept));
            }
        }
    }
}

TEST(SvScanTest, ShortLoadsAndHeadsReadOnlyTheTextsBytes) {
    // A text at the end of its buffer: reading past it would be noticed by
    // AddressSanitizer, and the head must not depend on what follows it.
    const std::string source = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t n = 0; n <= 24; ++n) {
        auto exact = std::make_unique<char[]>(n);
        std::memcpy(exact.get(), source.data(), n);
        Word expected[2] = {0, 0};
        std::memcpy(expected, source.data(), std::min<std::size_t>(n, 16));
        if constexpr (std::endian::native == std::endian::big) {
            expected[0] = swap_bytes(expected[0]);
            expected[1] = swap_bytes(expected[1]);
        }
        if (n <= kWordBytes) {
            ASSERT_EQ(load_short(exact.get(), n), expected[0]) << n;
        }
        const TextHead alone = text_head(exact.get(), n, n);
        EXPECT_EQ(alone.first, expected[0]) << n;
        EXPECT_EQ(alone.second, expected[1]) << n;
        // With the rest of the source readable after it, whole words are loaded.
        const TextHead in_place = text_head(source.data(), n, source.size());
        EXPECT_EQ(in_place.first, expected[0]) << n;
        EXPECT_EQ(in_place.second, expected[1]) << n;
    }
}

}  // namespace
}  // namespace qbt::sv::scan
