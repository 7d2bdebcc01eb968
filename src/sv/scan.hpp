// Byte tests eight at a time. Eight input bytes are loaded into one 64-bit
// word, the first byte in the lowest bits whatever the machine's byte order,
// and tested together with plain integer arithmetic. A test marks a byte by
// setting its high bit (0x80) in the result.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/inline.hpp"

// The reader's steps that must be inlined into its loops are
// QBT_ALWAYS_INLINE: a call per value costs a good part of the reading time,
// and compilers leave some of the larger steps out of line.

namespace qbt::sv::scan {

using Word = std::uint64_t;
inline constexpr std::size_t kWordBytes = 8;
inline constexpr Word kOnes = 0x0101'0101'0101'0101ULL;
inline constexpr Word kHighBits = 0x8080'8080'8080'8080ULL;

constexpr Word repeat(unsigned char b) { return kOnes * b; }

constexpr Word swap_bytes(Word w) {
    w = ((w & 0x00FF'00FF'00FF'00FFULL) << 8) | ((w >> 8) & 0x00FF'00FF'00FF'00FFULL);
    w = ((w & 0x0000'FFFF'0000'FFFFULL) << 16) | ((w >> 16) & 0x0000'FFFF'0000'FFFFULL);
    return (w << 32) | (w >> 32);
}

// The eight bytes at `p`.
inline Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = swap_bytes(w);
    return w;
}

// The `n` bytes at `p` (n at most 8), zeros above them. Reads only those
// bytes: two overlapping four-byte loads, or three single bytes that cover
// one to three.
inline Word load_short(const char* p, std::size_t n) {
    auto byte = [p](std::size_t i) { return static_cast<Word>(static_cast<unsigned char>(p[i])); };
    if (n >= 8) return load(p);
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

// The first `n` bytes of `w` (all of them when `n` is 8 or more), zeros above.
inline Word keep_low_bytes(Word w, std::size_t n) { return n >= kWordBytes ? w : w & ((Word{1} << (8 * n)) - 1); }

// Marks the bytes of `w` equal to `b`. Only the lowest mark is certain: the
// subtraction borrows out of a matching byte, which can mark the byte above
// it too, but nothing borrows into a byte below the first match.
inline Word first_equal(Word w, unsigned char b) {
    const Word v = w ^ repeat(b);
    return (v - kOnes) & ~v & kHighBits;
}

// Marks the bytes of `w` that are not ASCII digits; only the lowest mark is
// certain. A byte below '0' borrows in the subtraction, one from ':' to 0x7F
// reaches 0x80 when 0x46 is added, one of 0x80 or more has its own high bit;
// a carry or borrow only ever leaves a byte that is itself marked.
inline Word first_non_digit(Word w) {
    return ((w - repeat('0')) | (w + repeat(0x80 - ':')) | w) & kHighBits;
}

// The index of the lowest marked byte; `marks` must not be zero.
inline std::size_t first_index(Word marks) { return static_cast<std::size_t>(std::countr_zero(marks)) / 8; }

// The bytes of `w` below the lowest mark, all their bits; `marks` must not be zero.
inline Word before_first(Word w, Word marks) {
    const Word lowest = marks & (~marks + 1);  // the high bit of byte i alone
    return w & ((lowest >> 7) - 1);            // every bit of bytes 0 to i - 1
}

// The number that the first `n` bytes of `w` spell, all of them digits
// (n from 1 to 8). The digits are moved to the top of the word so that the
// bytes below act as leading zeros; then neighbouring digits are combined
// into pairs, pairs into fours and fours into the eight-digit value.
inline std::uint64_t digits_value(Word w, std::size_t n) {
    // Bytes after the digits may borrow upwards here; they are shifted out.
    w -= repeat('0');
    w <<= 8 * (kWordBytes - n);
    w = w * 10 + (w >> 8);
    constexpr Word kPairs = 0x0000'00FF'0000'00FFULL;
    return (((w & kPairs) * (100 + (1'000'000ULL << 32))) + (((w >> 16) & kPairs) * (1 + (10'000ULL << 32)))) >> 32;
}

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
