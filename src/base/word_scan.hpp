// Looking at eight bytes of text at once. A 64-bit word holds them in eight
// lanes, the first byte in memory in the lowest lane whatever the machine's
// byte order, and the tests below look at all the lanes together with plain
// integer arithmetic. A test marks a lane by setting its top bit (0x80);
// scanning code finds the first marked lane with one count of trailing
// zeros instead of testing the bytes one by one.
//
// Some tests are exact in every lane. The cheaper ones are exact up to the
// first marked lane only: a borrow out of a marked lane may mark the lanes
// above it wrongly, but nothing borrows into a lane below the first mark.
// That is all a scan for the first such byte needs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qbt::word_scan {

using Word = std::uint64_t;
inline constexpr std::size_t kWordBytes = 8;
inline constexpr Word kOnes = 0x0101'0101'0101'0101ULL;      // 0x01 in every lane
inline constexpr Word kHighBits = 0x8080'8080'8080'8080ULL;  // each lane's top bit

// `b` in every lane.
constexpr Word repeat(unsigned char b) { return kOnes * b; }

// `w` with its lanes in the opposite order.
constexpr Word swap_bytes(Word w) {
    w = ((w & 0x00FF'00FF'00FF'00FFULL) << 8) | ((w >> 8) & 0x00FF'00FF'00FF'00FFULL);
    w = ((w & 0x0000'FFFF'0000'FFFFULL) << 16) | ((w >> 16) & 0x0000'FFFF'0000'FFFFULL);
    return (w << 32) | (w >> 32);
}

// --- Loads ---

// The eight bytes at `p`, the first in the lowest lane.
inline Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = swap_bytes(w);
    return w;
}

// The eight bytes at `p` as one number whose most significant byte is the
// first: comparing two such numbers compares the bytes in order.
inline Word load_big_endian(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = swap_bytes(w);
    return w;
}

// The `n` bytes at `p` (n at most 8) in the lowest lanes, zeros above them.
// Reads only those bytes: two overlapping four-byte loads, or three single
// bytes that cover one to three.
inline Word load_short(const char* p, std::size_t n) {
    auto byte = [p](std::size_t i) { return static_cast<Word>(static_cast<unsigned char>(p[i])); };
    if (n >= kWordBytes) return load(p);
    if (n >= 4) {
        auto four = [p](std::size_t at) {
            std::uint32_t v;
            std::memcpy(&v, p + at, sizeof v);
            if constexpr (std::endian::native == std::endian::big) v = static_cast<std::uint32_t>(swap_bytes(v) >> 32);
            return static_cast<Word>(v);
        };
        // Bytes 0-3 and n-4 to n-1; where they overlap both hold the same bytes.
        return four(0) | (four(n - 4) << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

// The lowest `n` lanes of `w` (all of them when `n` is 8 or more), zeros above.
inline Word keep_low_bytes(Word w, std::size_t n) { return n >= kWordBytes ? w : w & ((Word{1} << (8 * n)) - 1); }

// --- Tests: each returns the marked lanes ---

// Lanes holding a zero byte; exact up to the first mark.
constexpr Word zero_lanes(Word w) { return (w - kOnes) & ~w & kHighBits; }

// Lanes holding a byte below 0x20 (a control byte); exact up to the first mark.
constexpr Word below_space_lanes(Word w) { return (w - repeat(0x20)) & ~w & kHighBits; }

// Lanes holding `b`; exact up to the first mark.
constexpr Word equal_lanes(Word w, unsigned char b) { return zero_lanes(w ^ repeat(b)); }

// Lanes holding `b`; every lane exact. (With the top bits cleared, adding
// 0x7F to a lane sets its top bit exactly when its low bits are not zero,
// and cannot carry out of it.)
constexpr Word equal_lanes_exact(Word w, unsigned char b) {
    const Word x = w ^ repeat(b);
    return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// Lanes holding a byte from 0x80 (not ASCII); every lane exact.
constexpr Word high_byte_lanes(Word w) { return w & kHighBits; }

// Lanes holding anything but an ASCII digit; exact up to the first mark. A
// byte below '0' borrows in the subtraction, one from ':' to 0x7F reaches
// 0x80 when 0x46 is added, one from 0x80 has its own top bit; a carry or
// borrow only ever leaves a lane that is itself marked.
constexpr Word non_digit_lanes(Word w) { return ((w - repeat('0')) | (w + repeat(0x80 - ':')) | w) & kHighBits; }

// --- Using the marks ---

// The index (0-7) of the first marked lane; `marks` must not be zero.
inline std::size_t first_marked(Word marks) { return static_cast<std::size_t>(std::countr_zero(marks)) / 8; }

// The lanes of `w` below the first mark, all their bits, zeros from it on;
// `marks` must not be zero.
constexpr Word before_first(Word w, Word marks) {
    const Word lowest = marks & (~marks + 1);  // the top bit of lane i alone
    return w & ((lowest >> 7) - 1);            // every bit of lanes 0 to i - 1
}

// The number that the lowest `n` lanes of `w` spell, all of them ASCII
// digits (n from 1 to 8). The digits are moved to the top of the word so
// that the lanes below act as leading zeros; then neighbouring digits are
// combined into pairs, pairs into fours and fours into the eight-digit
// value.
inline std::uint64_t digits_value(Word w, std::size_t n) {
    // Lanes after the digits may borrow upwards here; they are shifted out.
    w -= repeat('0');
    w <<= 8 * (kWordBytes - n);
    w = w * 10 + (w >> 8);
    constexpr Word kPairs = 0x0000'00FF'0000'00FFULL;
    return (((w & kPairs) * (100 + (1'000'000ULL << 32))) + (((w >> 16) & kPairs) * (1 + (10'000ULL << 32)))) >> 32;
}

}  // namespace qbt::word_scan
