// The content check of SavedVariables files: it skips ASCII a block of
// words at a time, and must report what utf8::validate() reports wherever a
// bad sequence lies against those blocks.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"
#include "support/temp_dir.hpp"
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
                const Result<platform::ByteBuffer> read = read_saved_bytes(file);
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

}  // namespace
}  // namespace qbt::sv
