// How tables are put together: sorted in the fixed key order whatever their
// size and key order, the last entry of a key kept, Nil removing it; texts
// stored once without mixing up texts that share their first bytes; and the
// tree built inside the file's own buffer giving the same tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <variant>

#include "base/byte_buffer.hpp"
#include "support/temp_dir.hpp"
#include "sv/dump.hpp"
#include "sv/parser.hpp"

namespace qbt::sv {
namespace {

// The dump of a successful parse, or "error: {display}".
std::string text_of(const SvParseResult& r) {
    return r.ok() ? dump_globals(r.globals()) : "error: " + r.error().display();
}

// Parses a copy of `input` handed over in its own buffer, which the tree reuses.
SvParseResult parse_owned(std::string_view input) {
    ByteBuffer bytes(input.size());
    if (!input.empty()) std::memcpy(bytes.data(), input.data(), input.size());
    bytes.set_size(input.size());
    return parse_saved_variables(std::move(bytes));
}

// A table key as the file format orders it: Int keys first, ascending, then
// Str keys by their bytes.
using Key = std::variant<std::int64_t, std::string>;

// A key as the file writes it (`source`) or as sv-dump prints it: a text in
// quotes, each byte that is not printable ASCII (and, when written, each
// quote and backslash) as a three-digit decimal escape.
std::string key_text(const Key& k, bool source) {
    if (const auto* i = std::get_if<std::int64_t>(&k)) return std::to_string(*i);
    std::string s = "\"";
    for (unsigned char b : std::get<std::string>(k)) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%03u", b);
        if ((b == '"' || b == '\\') && !source)
            s += {'\\', static_cast<char>(b)};
        else if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            s += static_cast<char>(b);
        else
            s += code;
    }
    return s + "\"";
}
std::string key_source(const Key& k) { return key_text(k, true); }
std::string key_dump(const Key& k) { return key_text(k, false); }

// Keys that stress the order: texts that share their first eight or sixteen
// bytes, a text and the same text with a NUL after it, texts that are
// prefixes of others, and Int keys of both signs and many sizes.
Key random_key(std::mt19937_64& rng) {
    static const char* stems[] = {"", "a", "ab", "walkers_", "walkers_log", "walkers_log_entry", "Пламегор@"};
    switch (rng() % 5) {
        case 0:
            return static_cast<std::int64_t>(rng() % 41) - 20;
        case 1:
            return static_cast<std::int64_t>(rng() % 9'000'000'000'000'000) - 4'500'000'000'000'000;
        case 2:
            return std::string(stems[rng() % 7]) + std::to_string(rng() % 30);
        case 3:
            return std::string(stems[rng() % 7]) + std::string(rng() % 3, '\0');
        default:
            return std::string(stems[rng() % 7]);
    }
}

TEST(SvBuilderTest, TablesOfAnySizeMatchAnOrderedMap) {
    // Sizes below and above the shape limit (32 entries) and the counting
    // sort's threshold (256); records of one key sequence repeated, so that
    // their order is looked up; duplicates and Nil values throughout.
    std::mt19937_64 rng(99);
    for (std::size_t size : {1, 2, 5, 31, 32, 33, 100, 255, 256, 257, 1000, 5000}) {
        std::vector<Key> keys;
        for (std::size_t i = 0; i < size; ++i) keys.push_back(random_key(rng));
        std::string input = "X = {";
        std::map<Key, std::string> model;
        for (int repeat = 0; repeat < 3; ++repeat) {
            input += "{";
            std::map<Key, std::string> record;
            for (const Key& k : keys) {
                const bool nil = rng() % 5 == 0;
                const std::string v = std::to_string(rng() % 1000);
                input += "[" + key_source(k) + "] = " + (nil ? "nil" : v) + ",\n";
                if (nil)
                    record.erase(k);
                else
                    record[k] = v;
            }
            input += "},";
            std::string expected = "{";
            for (const auto& [k, v] : record)
                expected += (expected.size() > 1 ? "," : "") + ("[" + key_dump(k) + "]=" + v);
            model[static_cast<std::int64_t>(repeat + 1)] = expected + "}";
        }
        input += "}";
        std::string expected = "X={";
        for (const auto& [k, v] : model) expected += (expected.size() > 3 ? "," : "") + ("[" + key_dump(k) + "]=" + v);
        expected += "}\n";
        EXPECT_EQ(text_of(parse_saved_variables(input)), expected) << size;
        EXPECT_EQ(text_of(parse_owned(input)), expected) << size;
    }
}

TEST(SvBuilderTest, RecordsWhoseKeySequencesLookAlike) {
    // Same size, first and last keys, different keys between: each record
    // keeps its own order, whichever sequence was seen last.
    std::string input = "X = {", expected = "X={";
    for (int i = 1; i <= 60; ++i) {
        const std::string middle = "m" + std::to_string(i % 7);
        const bool swapped = i % 3 == 0;
        input += "{ z = 1, " + (swapped ? "b = 2, " + middle + " = 3" : middle + " = 3, b = 2") + ", a = 4 },";
        expected +=
            (i > 1 ? "," : "") + ("[" + std::to_string(i) + "]={[\"a\"]=4,[\"b\"]=2,[\"" + middle + "\"]=3,[\"z\"]=1}");
    }
    EXPECT_EQ(text_of(parse_saved_variables(input + "}")), expected + "}\n");
}

TEST(SvBuilderTest, TextsThatShareTheirFirstBytesStayApart) {
    // Stored texts are found again by their first sixteen bytes, their length
    // and (past sixteen bytes) their last eight and the rest: texts that
    // agree in some of that must still come back as themselves, however often
    // they repeat.
    const std::string texts[] = {
        "a", std::string("a\0", 2), std::string("a\0\0", 3), "abcdefghijklmno", "abcdefghijklmnop",
        "abcdefghijklmnopq", "abcdefghijklmnopr", "abcdefghijklmnopqrstuvwxyz0123456789abcd",
        "abcdefghijklmnopqrstuvwxyz0123456789abce", "abcdefghijklmnopqrstuvwxyz0123456789abcde",
        "abcdefghijklmnopqrstuvwxyz0123456789abcdf", "bbcdefghijklmnopqrstuvwxyz0123456789abcd", "",
        "abcdefghijklmnop:first middle:12345678", "abcdefghijklmnop:other middle:12345678",
    };
    std::string input = "X = {", expected = "X={";
    int n = 0;
    for (int round = 0; round < 4; ++round) {
        for (const std::string& t : texts) {
            const std::string source = key_source(Key(t));
            input += source + ", { [" + source + "] = " + source + " },\n";
            expected += (n > 0 ? "," : "") + ("[" + std::to_string(n + 1) + "]=" + key_dump(Key(t)));
            expected += ",[" + std::to_string(n + 2) + "]={[" + key_dump(Key(t)) + "]=" + key_dump(Key(t)) + "}";
            n += 2;
        }
    }
    EXPECT_EQ(text_of(parse_saved_variables(input + "}")), expected + "}\n");
}

TEST(SvBuilderTest, ATreeBuiltInTheFilesBufferIsTheSameTree) {
    // The tree is placed in the part of the buffer the parser is done with,
    // or in fresh memory where it would not fit: lists of one-byte numbers
    // need eight times the room their text takes, large tables are sorted
    // and long strings copied, and every prefix of a real file parses or
    // fails alike.
    std::string dense = "X = {";
    for (int i = 0; i < 20000; ++i) dense += "1,";
    dense += "} Y = { {{{'a'}}}, 'x', \"" + std::string(5000, 'q') + "\" }";
    std::string unordered = "Z = {";
    for (int i = 0; i < 3000; ++i)
        unordered += "[\"k" + std::to_string((i * 7919) % 3000) + "\"] = {" + std::to_string(i) + "},";
    unordered += "} A = 'after'";
    for (const std::string& input : {dense, unordered, std::string(), std::string("X = 1"), std::string("X = {")}) {
        EXPECT_EQ(text_of(parse_owned(input)), text_of(parse_saved_variables(input))) << input.substr(0, 40);
    }
    const std::string file = testing::read_file(QBT_SOURCE_DIR "/tests/sv/quorbit_sample.lua");
    ASSERT_GT(file.size(), 1000u);
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const std::string_view prefix = std::string_view(file).substr(0, n);
        ASSERT_EQ(text_of(parse_owned(prefix)), text_of(parse_saved_variables(prefix))) << n;
    }
}

}  // namespace
}  // namespace qbt::sv
