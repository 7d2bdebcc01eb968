#include "packs/plain_text_lanes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace qbt::packs {
namespace {

using word_scan::kWordBytes;
using word_scan::Word;

bool plain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Whether `marks` marks exactly the lanes of `bytes` that are not plain.
void expect_marks_exact(const std::array<unsigned char, kWordBytes>& bytes) {
    const Word marks = non_plain_lanes(word_scan::load(reinterpret_cast<const char*>(bytes.data())));
    for (std::size_t k = 0; k < kWordBytes; ++k)
        ASSERT_EQ((marks >> (8 * k)) & 0xFF, plain(bytes[k]) ? 0u : 0x80u) << "lane " << k << " byte " << int{bytes[k]};
}

// The reader stops at the first mark and the Lua writer copies the bytes
// before it: every lane must be exact, whatever its neighbours carry. Every
// byte value at every lane among fillers of every kind, and random words.
TEST(PlainTextLanesTest, MarkExactlyTheBytesThatAreNotPlainText) {
    for (std::size_t lane = 0; lane < kWordBytes; ++lane) {
        for (int value = 0; value < 256; ++value) {
            for (unsigned char filler : {'a', '5', '\0', '"', '\\', '\x1F', ' ', '\x7F', '\x80', '\xFF'}) {
                std::array<unsigned char, kWordBytes> bytes;
                bytes.fill(filler);
                bytes[lane] = static_cast<unsigned char>(value);
                expect_marks_exact(bytes);
            }
        }
    }
    std::mt19937_64 random(99);
    for (int i = 0; i < 200000; ++i) {
        std::array<unsigned char, kWordBytes> bytes;
        const std::uint64_t bits = random();
        for (std::size_t k = 0; k < kWordBytes; ++k) bytes[k] = static_cast<unsigned char>(bits >> (8 * k));
        expect_marks_exact(bytes);
    }
}

}  // namespace
}  // namespace qbt::packs
