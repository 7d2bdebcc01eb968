// Looking at eight bytes of text at once: a 64-bit word holds them in eight
// lanes, the first byte in memory in the lowest lane, and each test below
// marks a lane by setting its top bit (0x80). Scanning code finds the first
// marked lane with one count of trailing zeros instead of testing the bytes
// one by one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qbt::packs::lanes {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The eight bytes at `p`, the first in the lowest lane on any machine.
inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int k = 0; k < 8; ++k) swapped |= ((word >> (8 * k)) & 0xFF) << (56 - 8 * k);
        word = swapped;
    }
    return word;
}

// The eight bytes at `p` as one number whose most significant byte is the
// first: comparing two such numbers compares the bytes in order.
inline std::uint64_t load_big_endian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    std::uint64_t value = 0;
    for (int k = 0; k < 8; ++k) value = value << 8 | b[k];  // compilers make this one load
    return value;
}

// Index (0-7) of the first marked lane of a nonzero mask.
inline std::size_t first_marked(std::uint64_t mask) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

// Lanes holding a zero byte. Exact up to the first marked lane: a borrow only
// starts at a zero lane and only runs toward higher lanes, so lanes after the
// first zero may be marked wrongly, lanes before it never.
inline std::uint64_t zero_lanes(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Lanes holding a byte below 0x20; exact up to the first marked lane, as above.
inline std::uint64_t below_space_lanes(std::uint64_t word) { return (word - kOnes * 0x20) & ~word & kHighs; }

// Lanes holding `byte`; exact up to the first marked lane.
inline std::uint64_t lanes_equal(std::uint64_t word, unsigned char byte) { return zero_lanes(word ^ (kOnes * byte)); }

// Lanes holding `byte`; every lane exact. (With the top bits cleared, adding
// 0x7F to a lane sets its top bit exactly when its low bits are not zero.)
inline std::uint64_t lanes_equal_exact(std::uint64_t word, unsigned char byte) {
    std::uint64_t x = word ^ (kOnes * byte);
    return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

// Lanes holding a byte that is not printable ASCII or that quoting must
// treat apart: a quotation mark, a backslash, a byte below 0x20, 0x7F or one
// from 0x80. The reader stops there inside a JSON string, the Lua writer to
// escape it. Every lane exact: with the top bits cleared, adding to a lane
// cannot carry out of it, and the sums set the top bit exactly for the low
// seven bits at or above 0x20 (+0x60), at 0x7F (+0x01), and not zero (+0x7F,
// after XOR with '"' or '\\').
inline std::uint64_t string_stops(std::uint64_t word) {
    std::uint64_t low = word & ~kHighs;
    std::uint64_t printable = low + kOnes * 0x60;
    std::uint64_t del = low + kOnes;
    std::uint64_t not_quote = (low ^ (kOnes * '"')) + kOnes * 0x7F;
    std::uint64_t not_backslash = (low ^ (kOnes * '\\')) + kOnes * 0x7F;
    return (word | del | ~(printable & not_quote & not_backslash)) & kHighs;
}

// Lanes holding anything but an ASCII digit; every lane exact. (A lane holds a
// digit when its byte XOR '0' is 0-9; adding 0x76 to the low seven bits sets
// the top bit exactly for 10 and above, and cannot carry out of the lane.)
inline std::uint64_t non_digits(std::uint64_t word) {
    std::uint64_t x = word ^ (kOnes * '0');
    return (((x & ~kHighs) + kOnes * 0x76) | x) & kHighs;
}

}  // namespace qbt::packs::lanes
