#include "packs/toc_version.hpp"

#include <gtest/gtest.h>

#include "packs/shared_files.hpp"

namespace qbt::packs {
namespace {

TEST(TocVersionTest, ReadsBackWhatTheTocFileRecords) {
    for (std::int64_t version : {std::int64_t{1}, std::int64_t{12}, INT64_MAX})
        EXPECT_EQ(read_toc_version(build_shared_toc(version)), version);
}

TEST(TocVersionTest, TheFirstLineWithThePrefixDecides) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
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
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_toc_version(text), expected) << text;
}

}  // namespace
}  // namespace qbt::packs
