/*
 * Tests the routines that examine eight bytes at once in a 64-bit word, one byte to a lane. Lane
 * tests answer with a mark in the top bit of a lane, and the tests here compare those marks with a
 * plain byte-by-byte check of the same word. The words come from tricky_words(), which favours
 * values next to the tested ones, where arithmetic across lanes is most likely to go wrong.
 * Loading, byte order and digit parsing are checked separately. Generators have fixed seeds, so a
 * failure can be repeated.
 */
#include "base/word_scan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/word_lanes.hpp"

namespace qbt::word_scan {
namespace {

using Bytes = testing::LaneBytes;
using testing::first_lane;
using testing::first_where;
using testing::word_of;

// Words in which the byte that decides sits at every lane, with bytes
// around it that a carry or borrow would disturb: every byte value at
// every lane, the bytes before it from a set of neighbours of the tested
// values, the bytes after it random; then random words.
std::vector<Bytes> tricky_words() {
    std::mt19937_64 rng(12);
    // Several of these straddle a limit: 0x1F and 0x20 the one below space, 0x7F and 0x80 the high
    // bit, '/' and ':' the digits on either side. 0x00 and 0x01 differ by the single unit that a
    // borrow takes.
    const unsigned char before[] = {'a', '0', '9', 0x00, 0x01, 0x1F, 0x20, 0x7F, 0x80, 0xFF, '"' + 1, '\\' - 1, '\n' + 1, '/', ':', ','};
    std::vector<Bytes> words = testing::words_around_each_byte(before, rng);
    for (int i = 0; i < 100000; ++i) {
        Bytes b;
        const std::uint64_t bits = rng();
        // Byte k comes from bits 8k to 8k+7, so one random number fills the whole word.
        for (std::size_t k = 0; k < kWordBytes; ++k) b[k] = static_cast<unsigned char>(bits >> (8 * k));
        words.push_back(b);
    }
    return words;
}

struct LaneTest {
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    Word (*marks)(Word);
    bool (*holds)(unsigned char);
    bool exact;  // every lane right, not only up to the first mark
};

// Each row pairs a word test with the same condition on a single byte. A new word test needs both,
// and exact set to true only if marks after the first one can be relied on too.
const LaneTest kLaneTests[] = {
    {"zero", zero_lanes, [](unsigned char c) { return c == 0; }, false},
    {"below space", below_space_lanes, [](unsigned char c) { return c < 0x20; }, false},
    {"equal '\\n'", [](Word w) { return equal_lanes(w, '\n'); }, [](unsigned char c) { return c == '\n'; }, false},
    {"equal 0xFF", [](Word w) { return equal_lanes(w, 0xFF); }, [](unsigned char c) { return c == 0xFF; }, false},
    {"exactly ','", [](Word w) { return equal_lanes_exact(w, ','); }, [](unsigned char c) { return c == ','; }, true},
    {"exactly 0x80", [](Word w) { return equal_lanes_exact(w, 0x80); }, [](unsigned char c) { return c == 0x80; }, true},
    {"exactly 0", [](Word w) { return equal_lanes_exact(w, 0); }, [](unsigned char c) { return c == 0; }, true},
    {"high byte", high_byte_lanes, [](unsigned char c) { return c >= 0x80; }, true},
    {"non-digit", non_digit_lanes, [](unsigned char c) { return c < '0' || c > '9'; }, false},
};

// Scans trust the first marked lane to be the first byte they look for,
// and the exact tests every lane.
TEST(WordScanTest, TestsMarkTheLanesOfTheBytesTheyLookFor) {
    const std::vector<Bytes> words = tricky_words();
    for (const LaneTest& test : kLaneTests) {
        for (const Bytes& b : words) {
            const Word marks = test.marks(word_of(b));
            ASSERT_EQ(first_lane(marks), first_where(b, test.holds)) << test.name;
            // Marks may sit only in the top bit of a lane. Stray lower bits would upset code that
            // turns a bit position into a lane number.
            ASSERT_EQ(marks & ~kHighBits, 0u) << test.name;
            if (!test.exact) continue;
            for (std::size_t k = 0; k < kWordBytes; ++k)
                ASSERT_EQ((marks >> (8 * k + 7)) & 1, test.holds(b[k]) ? 1u : 0u) << test.name << " lane " << k;
        }
    }
}

TEST(WordScanTest, EqualLanesFindEveryByteValue) {
    for (const Bytes& b : tricky_words()) {
        const Word w = word_of(b);
        for (std::size_t k = 0; k < kWordBytes; ++k) {
            // The byte sought is taken from the word itself, so there is a match at lane k or
            // earlier. With a duplicate the first match comes before k, yet the exact test must
            // still mark lane k, which the last assertion checks.
            const std::size_t first = first_where(b, [&](unsigned char c) { return c == b[k]; });
            ASSERT_EQ(first_lane(equal_lanes(w, b[k])), first);
            ASSERT_EQ(first_lane(equal_lanes_exact(w, b[k])), first);
            ASSERT_NE((equal_lanes_exact(w, b[k]) >> (8 * k + 7)) & 1, 0u);
        }
    }
}

TEST(WordScanTest, BeforeFirstKeepsTheLanesBeforeTheFirstMark) {
    for (const Bytes& b : tricky_words()) {
        const Word w = word_of(b);
        const Word marks = equal_lanes(w, '"');
        const std::size_t stop = first_lane(marks);
        // Without a quote there is no first mark, and first_lane() gives kWordBytes, so the word
        // has nothing to cut off.
        if (stop == kWordBytes) continue;
        // The expected word starts as zeros and receives just the bytes before the quote: the lane
        // of the mark and those after it must be cleared.
        Bytes kept{};
        std::memcpy(kept.data(), b.data(), stop);
        ASSERT_EQ(before_first(w, marks), word_of(kept));
    }
}

TEST(WordScanTest, LoadsPutTheFirstByteLowestOrMostSignificant) {
    const char* bytes = "\x01\x02\x03\x04\x05\x06\x07\x08";
    EXPECT_EQ(load(bytes), 0x0807060504030201u);
    EXPECT_EQ(load_big_endian(bytes), 0x0102030405060708u);
    EXPECT_EQ(swap_bytes(0x0102030405060708u), 0x0807060504030201u);
    EXPECT_EQ(repeat(0xAB), 0xABABABABABABABABu);
    EXPECT_EQ(keep_low_bytes(load(bytes), 3), 0x030201u);
    // Keeping 8 bytes is the edge case: a mask made by shifting by the number of dropped or kept
    // bits could need a shift by 64, which C++ leaves undefined.
    EXPECT_EQ(keep_low_bytes(load(bytes), 8), load(bytes));
}

// With the first byte most significant, one unsigned comparison of words is decided by the first
// byte that differs, as in a bytewise comparison.
TEST(WordScanTest, BigEndianLoadOrdersLikeTheBytes) {
    const std::pair<std::string, std::string> ordered[] = {
        {std::string(8, '\0'), std::string("\0\0\0\0\0\0\0\1", 8)},
        {"abcdefgh", "abcdefgi"},
        {"abcdefgh", "b\0\0\0\0\0\0\0"},
        {"\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\x80\0\0\0\0\0\0\0"},
    };
    for (const auto& [low, high] : ordered)
        EXPECT_LT(load_big_endian(low.data()), load_big_endian(high.data())) << low << " " << high;
}

TEST(WordScanTest, DigitsValueReadsOneToEightDigits) {
    std::mt19937_64 rng(3);
    for (int round = 0; round < 2000; ++round) {
        Bytes b;
        for (unsigned char& c : b) c = static_cast<unsigned char>('0' + rng() % 10);
        if (round < 10) b.fill(static_cast<unsigned char>('0' + round));  // 00000000 to 99999999
        for (std::size_t n = 1; n <= kWordBytes; ++n) {
            // The bytes after the digits are anything: they must not count.
            Bytes with_tail = b;
            for (std::size_t i = n; i < kWordBytes; ++i) with_tail[i] = static_cast<unsigned char>(rng() % 256);
            std::uint64_t expected = 0;
            // The first byte is the highest digit: for 4, 0, 7 the value goes 4, 40, 407.
            for (std::size_t i = 0; i < n; ++i) expected = expected * 10 + (b[i] - '0');
            ASSERT_EQ(digits_value(word_of(with_tail), n), expected) << n;
        }
    }
}

}  // namespace
}  // namespace qbt::word_scan
