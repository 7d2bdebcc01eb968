// The content check of SavedVariables files: it skips ASCII a block of
// words at a time, and must report what utf8::validate() reports wherever a
// bad sequence lies against those blocks. Made in the parser's pass, it
// must give what checking the whole content before parsing gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/utf8.hpp"
#include "support/temp_dir.hpp"
#include "sv/dump.hpp"
#include "sv/parser.hpp"
#include "sv/saved_files.hpp"

namespace qbt::sv {
namespace {

TEST(SvSavedContentTest, BadSequencesAtEveryPlaceInABlock) {
    testing::TempDir dir;
    const Path file = dir / "Quorbit.lua";
    const std::string after_ascii(100, 'z');
    for (std::size_t lead = 0; lead < 140; ++lead) {
        for (const char* middle : {"\xFF", "\xE2\x82", "\xF0\x9F\x98", "\xC3\xA9", "\xED\xA0\x80"}) {
            for (const std::string& tail : {std::string(), after_ascii, std::string("\x80"), after_ascii + "\xC3"}) {
                const std::string content = std::string(lead, 'a') + middle + tail;
                testing::write_file(file, content);
                const auto bad = utf8::validate(content);
                const Result<ByteBuffer> read = read_saved_bytes(file);
                ASSERT_EQ(read.ok(), !bad) << lead << " " << middle;
                if (bad) {
                    EXPECT_EQ(read.error().one_line(), bad->message()) << lead << " " << middle;
                } else {
                    EXPECT_EQ(read->view(), content);
                }
            }
        }
    }
}

// What a reader of `content` reports: the UTF-8 message, the parse error,
// or the dump of the globals.
std::string outcome(const SvParseResult& r) {
    if (!r.ok()) return (r.error().bad_encoding ? "utf-8: " : "error: ") + r.error().display();
    return dump_globals(r.globals());
}

// The content checked whole first, then parsed.
std::string checked_first(const std::string& content) {
    if (auto bad = utf8::validate(content)) return "utf-8: " + bad->message();
    return outcome(parse_saved_variables(content));
}

// The content checked in the parser's pass, the tree built in its buffer.
std::string checked_in_parse(const std::string& content) {
    ByteBuffer bytes(content.size());
    if (!content.empty()) std::memcpy(bytes.data(), content.data(), content.size());
    bytes.set_size(content.size());
    return outcome(parse_saved_content(std::move(bytes)));
}

TEST(SvSavedContentTest, CheckInTheParseAgreesWithCheckingFirst) {
    // A file of the game's shape with strings and comments of every kind,
    // and a byte sequence put in at every place of it: bad sequences in
    // strings (escaped or not, keys and values), comments (line and block,
    // ended by a line feed or by the end), between tokens and cut off by
    // the end; valid ones, which break the parse outside strings and
    // comments; and a bad sequence behind a parse error, which must win.
    std::string file = testing::read_file(QBT_SOURCE_DIR "/tests/sv/quorbit_sample.lua");
    file += "Extra = { 'esc\\\\aped \\'q\\' \\195\\169', \"\xD0\x9F\", --[[ block\n ]] [\"\xC3\xA9t\xC3\xA9\"] = 1 }\n"
            "-- \xC3\xA9 last line";
    ASSERT_EQ(checked_first(file), checked_in_parse(file));
    ASSERT_EQ(checked_first(file).substr(0, 6), "Extra=");
    const std::string inserted[] = {"\xFF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC3\xA9", "\xF4\x90\x80\x80"};
    std::size_t cases = 0;
    for (std::size_t at = 0; at <= file.size(); ++at) {
        for (const std::string& bytes : inserted) {
            const std::string content = file.substr(0, at) + bytes + file.substr(at);
            ASSERT_EQ(checked_in_parse(content), checked_first(content)) << at << " " << bytes.size();
            const std::string cut = file.substr(0, at) + bytes;
            ASSERT_EQ(checked_in_parse(cut), checked_first(cut)) << at << " " << bytes.size();
            cases += 2;
        }
    }
    // A parse error at one place and a bad sequence at another, in either order.
    for (std::size_t broken = 0; broken <= file.size(); broken += 37) {
        for (std::size_t bad = 0; bad <= file.size(); bad += 41) {
            std::string content = file;
            content.insert(std::max(broken, bad), broken > bad ? "#" : "\xFF");
            content.insert(std::min(broken, bad), broken > bad ? "\xFF" : "#");
            ASSERT_EQ(checked_in_parse(content), checked_first(content)) << broken << " " << bad;
            ++cases;
        }
    }
    EXPECT_GT(cases, 50'000u);
}

TEST(SvSavedContentTest, CheckInTheParseAfterATreeThatFillsTheBuffer) {
    // Records of short fields take more room as a tree than as text, so the
    // tree fills the buffer up to the entry being read, and a long text
    // stored there may reach past the record's start, the text of other
    // fields read in one step after it. A parse error or a bad sequence in
    // the last records must still be told apart from the tree's bytes.
    std::string file = "X = {";
    for (int i = 0; i < 60; ++i) {
        file += "{[\"a\"] = 1,[\"b\"] = 2,[\"c\"] = 'x',[\"d\"] = true,[\"e\"] = 5,[\"f\"] = 6,[\"g\"] = 7,";
        file += "[\"s\"] = '" + std::string(i % 3, 'z');
        for (int k = 0; k < 75; ++k) file += "\xC3\xA9";
        file += "',[\"t\"] = 8,},";
    }
    file += "}";
    ASSERT_EQ(checked_in_parse(file), checked_first(file));
    for (std::size_t at = file.size() - 800; at <= file.size(); ++at) {
        for (const char* bytes : {"#", "\xFF", "#\xFF"}) {
            const std::string content = file.substr(0, at) + bytes + file.substr(at);
            ASSERT_EQ(checked_in_parse(content), checked_first(content)) << at << " " << bytes;
        }
    }
}

TEST(SvSavedContentTest, TreeBuiltInTheBufferLeavesTheNextFieldsBytesAlone) {
    // The tree may fill the buffer up to the entry being read. A record
    // field's bytes, blanks before its key included, are what the next
    // record is compared with to read its fields quickly; writing the tree
    // over them before they are copied made a later record take a field
    // from a comment, or accept a name before its key. Short strings before
    // the first record bring the tree up to the record's bytes; the second
    // record's key follows bytes that such a tree could have left there.
    const std::string stored = std::string("    \x03\0\0\0a--    ", 15);
    std::size_t cases = 0;
    for (std::size_t strings = 0; strings <= 40; ++strings) {
        for (std::size_t digits = 1; digits <= 5; ++digits) {
            std::string head = "X = {";
            for (std::size_t i = 0; i < strings; ++i)
                head += "\"" + std::to_string(100000 + i).substr(6 - digits) + "\",";
            for (std::size_t blanks = 1; blanks <= 4; ++blanks) {
                for (std::size_t at = 0; at + blanks <= stored.size(); ++at) {
                    const std::string file = head + " {" + std::string(blanks, ' ') + "[\"a--\"] = 1}, {" +
                                             stored.substr(at, blanks) + "[\"a--\"] = 1\n, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}\n";
                    ASSERT_EQ(checked_in_parse(file), checked_first(file)) << file;
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(cases, 10'000u);
    // The two shapes as found: a commented-out field, and a name before a key.
    for (const std::string file : {
             R"(X = {"00","01","02","03","04","05", {  ["a--"] = 1}, {--["a--"] = 1)" "\n"
             R"(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}})" "\n",
             R"(X = {"00","01","02","03","04","05", { ["ab"] = 1}, {b["ab"] = 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}})"
             "\n"}) {
        EXPECT_EQ(checked_in_parse(file), checked_first(file));
    }
    EXPECT_EQ(checked_in_parse(R"(X = {"00","01","02","03","04","05", { ["ab"] = 1}, {b["ab"] = 1, 1}})"),
              "error: unexpected b (at byte 53)");
}

}  // namespace
}  // namespace qbt::sv
