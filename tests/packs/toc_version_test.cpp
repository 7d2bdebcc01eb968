#include "packs/toc_version.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packs/shared_files.hpp"

namespace qbt::packs {
namespace {

TEST(TocVersionTest, ReadsBackWhatTheTocFileRecords) {
    for (std::int64_t version : {std::int64_t{1}, std::int64_t{12}, INT64_MAX})
        EXPECT_EQ(read_toc_version(build_shared_toc(version)), version);
}

using VersionCase = std::pair<std::string, std::optional<std::int64_t>>;

std::vector<VersionCase> version_cases() {
    return {
        {"## X-Data-Version: 7", 7},
        {"## X-Data-Version:7", 7},
        {"## Title: x\r\n  ## X-Data-Version: 7 \r\n", 7},
        {"## X-Data-Version: 7\r", 7},  // a last line's carriage return is white space
        {"## X-Data-Version: +7", 7},
        {"## X-Data-Version: -0", 0},
        {"## X-Data-Version: 0042", 42},
        {"## X-Data-Version: -9223372036854775808", INT64_MIN},
        {"## X-Data-Version: 9223372036854775807", INT64_MAX},
        // Unicode white space: no-break space, next line, ideographic space, paragraph separator.
        {"\xC2\xA0\xC2\x85## X-Data-Version:\xE3\x80\x80" "7\xE2\x80\xA9", 7},
        {"## X-Data-Version: abc\n## X-Data-Version: 5", std::nullopt},
        {"## X-Data-Version: 9223372036854775808", std::nullopt},
        {"## X-Data-Version: +-5", std::nullopt},
        {"## X-Data-Version: 7 8", std::nullopt},
        {"## X-Data-Version: 7.0", std::nullopt},
        {"## X-Data-Version:", std::nullopt},
        {"## X-Data-Version: \xEF\xBC\x97", std::nullopt},   // a full-width digit seven
        {"\xE2\x80\x8B## X-Data-Version: 7", std::nullopt},  // zero width space is not white space
        {"## x-data-version: 7", std::nullopt},
        {"## X-Data-Version : 7", std::nullopt},
        {"## Title: x\r## X-Data-Version: 7", std::nullopt},  // a lone carriage return ends no line
        {"\xFF\n## X-Data-Version: 7", std::nullopt},          // not UTF-8
        {"", std::nullopt},
        {"## X-Data-Version: 7\n\xFF", std::nullopt},  // the whole text must be UTF-8
        {"## X-Data-Version: 7\n\xE2\x82", std::nullopt},
    };
}

TEST(TocVersionTest, TheFirstLineWithThePrefixDecides) {
    for (const auto& [text, expected] : version_cases()) EXPECT_EQ(read_toc_version(text), expected) << text;
}

// A file is read in pieces that may end anywhere, even inside a UTF-8
// sequence or the prefix.
TEST(TocVersionTest, PiecesSplitAnywhereGiveTheAnswerOfTheWholeText) {
    for (const auto& [text, expected] : version_cases()) {
        for (std::size_t split = 0; split <= text.size(); ++split) {
            TocVersionReader reader;
            reader.add(std::string_view(text).substr(0, split));
            reader.add(std::string_view(text).substr(split));
            EXPECT_EQ(reader.result(), expected) << text << " split at " << split;
        }
        TocVersionReader bytewise;
        for (char c : text) bytewise.add(std::string_view(&c, 1));
        EXPECT_EQ(bytewise.result(), expected) << text << " byte by byte";
    }
}

// Only the start of a line and the number matter, however long the line,
// the white space or the leading zeros.
TEST(TocVersionTest, LongLinesCountWithoutALimit) {
    const std::string mib(1024 * 1024, ' ');
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"## Notes: " + std::string(3 * mib.size(), 'n') + "\n## X-Data-Version: 7\n", 7},
        {mib + mib + "## X-Data-Version:" + mib + "7" + mib + "\r\n", 7},
        {"## X-Data-Version: -" + std::string(3 * mib.size(), '0') + "12", -12},
        {"## X-Data-Version: 7" + mib + "8", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_toc_version(text), expected) << text.size();
}

// Reading can stop once nothing that follows could give a version; after a
// version is found the rest must still be read, as it must be UTF-8.
TEST(TocVersionTest, SettlesOnNothingAsSoonAsTheAnswerCannotChange) {
    const std::pair<std::string, bool> cases[] = {
        {"## X-Data-Version: x", true},
        {"## X-Data-Version: 99999999999999999999", true},
        {"## X-Data-Version:\n", true},
        {"## Title: \xFF", true},
        {"## X-Data-Version: 7\n", false},
        {"## Title: x\n## X-Data", false},
        {"## Title: \xE2\x82", false},  // a sequence that may yet complete
    };
    for (const auto& [text, settled] : cases) {
        TocVersionReader reader;
        reader.add(text);
        EXPECT_EQ(reader.settled_on_nothing(), settled) << text;
    }
}

}  // namespace
}  // namespace qbt::packs
