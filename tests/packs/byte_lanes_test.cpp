#include "packs/byte_lanes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace qbt::packs::lanes {
namespace {

// Index of the first byte of `bytes` that `stops` holds for, or 8.
template <class Predicate>
std::size_t first_byte(const std::array<unsigned char, 8>& bytes, Predicate stops) {
    for (std::size_t k = 0; k < 8; ++k)
        if (stops(bytes[k])) return k;
    return 8;
}

std::size_t first_marked_lane(std::uint64_t mask) { return mask == 0 ? 8 : first_marked(mask); }

bool string_stop(unsigned char c) { return c < 0x20 || c >= 0x7F || c == '"' || c == '\\'; }
bool non_digit(unsigned char c) { return c < '0' || c > '9'; }

// Each scan trusts the first marked lane to be the first byte it looks for:
// every byte value at every lane, after bytes that pass and followed by
// bytes of every kind (which may be marked wrongly past the first), and
// random words.
TEST(ByteLanesTest, FirstMarkedLaneIsTheFirstByteLookedFor) {
    std::mt19937_64 random(99);
    auto check = [](const std::array<unsigned char, 8>& bytes) {
        std::uint64_t word = load(reinterpret_cast<const char*>(bytes.data()));
        ASSERT_EQ(first_marked_lane(string_stops(word)), first_byte(bytes, string_stop));
        ASSERT_EQ(first_marked_lane(non_digits(word)), first_byte(bytes, non_digit));
    };
    for (int lane = 0; lane < 8; ++lane) {
        for (int value = 0; value < 256; ++value) {
            for (unsigned char filler : {'a', '5', '\0', '"', '\x7F', '\xFF', ' '}) {
                std::array<unsigned char, 8> bytes;
                bytes.fill(filler);
                bytes[lane] = static_cast<unsigned char>(value);
                for (unsigned char before : {'x', '4'}) {  // passes the string scan; passes both
                    for (int k = 0; k < lane; ++k) bytes[k] = before;
                    check(bytes);
                }
            }
        }
    }
    for (int i = 0; i < 200000; ++i) {
        std::array<unsigned char, 8> bytes;
        std::uint64_t bits = random();
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<unsigned char>(bits >> (8 * k));
        check(bytes);
    }
}

TEST(ByteLanesTest, BigEndianLoadOrdersLikeTheBytes) {
    const std::pair<std::string, std::string> ordered[] = {
        {std::string(8, '\0'), std::string("\0\0\0\0\0\0\0\1", 8)},
        {"abcdefgh", "abcdefgi"},
        {"abcdefgh", "b\0\0\0\0\0\0\0"},
        {"\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\x80\0\0\0\0\0\0\0"},
    };
    for (const auto& [low, high] : ordered)
        EXPECT_LT(load_big_endian(low.data()), load_big_endian(high.data())) << low << " " << high;
    EXPECT_EQ(load_big_endian("\x01\x02\x03\x04\x05\x06\x07\x08"), 0x0102030405060708u);
}

}  // namespace
}  // namespace qbt::packs::lanes
