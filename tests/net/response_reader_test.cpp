#include "net/response_reader.hpp"

#include <string>

#include <gtest/gtest.h>

namespace qbt::net {
namespace {

void feed_head(ResponseReader& reader, std::initializer_list<const char*> lines) {
    for (const char* line : lines) reader.add_head_line(line);
}

TEST(ResponseReaderTest, KeepsFinalHeadersInOrderWithTrimmedValues) {
    ResponseReader reader(100);
    feed_head(reader, {"HTTP/1.1 100 Continue\r\n", "X-Interim: yes\r\n", "\r\n"});
    EXPECT_FALSE(reader.head_complete());
    feed_head(reader, {"HTTP/1.1 404 Not Found\r\n", "ETag:  \"a\"\t\r\n", "X-Long: one\r\n", "\t two\r\n",
                       "no colon here\r\n", "etag: \"b\"\r\n", "\r\n"});
    EXPECT_TRUE(reader.head_complete());
    reader.add_head_line("X-Trailer: late\r\n");
    Response r = reader.take();
    EXPECT_EQ(r.status, 404);
    ASSERT_EQ(r.headers.size(), 3u);
    EXPECT_EQ(r.headers[0].name, "ETag");
    EXPECT_EQ(r.headers[1].value, "one two");
    EXPECT_EQ(r.header("etag"), "\"a\"");
    EXPECT_EQ(r.header("X-LONG"), "one two");
    EXPECT_EQ(r.header("X-Interim"), std::nullopt);
    EXPECT_EQ(r.header("X-Trailer"), std::nullopt);
}

TEST(ResponseReaderTest, KeepsAtMostMaxBodyAndStopsThere) {
    struct Case {
        std::size_t max_body;
        std::size_t kept;
        bool stopped;
    };
    // Chunks of 4, 4 and 2 bytes: 10 in all.
    const Case cases[] = {{1, 1, true}, {4, 4, true}, {9, 9, true}, {10, 10, false}, {11, 10, false}};
    for (const Case& c : cases) {
        ResponseReader reader(c.max_body);
        for (std::string chunk : {"abcd", "efgh", "ij"}) {
            if (reader.stopped()) break;
            std::size_t taken = reader.add_body(chunk);
            EXPECT_EQ(taken < chunk.size(), reader.stopped());
        }
        EXPECT_EQ(reader.stopped(), c.stopped) << c.max_body;
        EXPECT_EQ(reader.take().body, std::string("abcdefghij").substr(0, c.kept)) << c.max_body;
    }
}

TEST(ResponseReaderTest, DrainsAnUnwantedBodyUpToTheDrainLimit) {
    ResponseReader reader(0);
    std::string chunk(1024, 'x');
    for (std::size_t i = 0; i < drain_limit / chunk.size(); ++i) ASSERT_EQ(reader.add_body(chunk), chunk.size());
    EXPECT_FALSE(reader.stopped());
    EXPECT_EQ(reader.add_body("y"), 0u);
    EXPECT_TRUE(reader.stopped());
    EXPECT_EQ(reader.take().body, "");
}

}  // namespace
}  // namespace qbt::net
