/*
 * Exercises the reader that collects an HTTP response piece by piece: head lines go in first, then
 * body chunks, and take() at the end hands over status, headers and body. The tests feed it
 * literal lines and chunks, so no network is involved. Between them they pin down which head
 * counts as the final one, how much room the body reserves, and when the limit on the body makes
 * the reader stop.
 */
#include "net/response_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qbt::net {
namespace {

// Adds no blank line of its own: a caller ends a head by passing "\r\n" as the last line, and may
// leave it open.
void feed_head(ResponseReader& reader, std::initializer_list<const char*> lines) {
    for (const char* line : lines) reader.add_head_line(line);
}

TEST(ResponseReaderTest, KeepsFinalHeadersInOrderWithTrimmedValues) {
    ResponseReader reader(100);
    feed_head(reader, {"HTTP/1.1 100 Continue\r\n", "X-Interim: yes\r\n", "\r\n"});
    // The blank line after a 1xx head does not complete the response, and the interim status and
    // headers are dropped.
    EXPECT_FALSE(reader.head_complete());
    feed_head(reader, {"HTTP/1.1 404 Not Found\r\n", "ETag:  \"a\"\t\r\n", "X-Long: one\r\n", "\t two\r\n",
                       "no colon here\r\n", "etag: \"b\"\r\n", "\r\n"});
    EXPECT_TRUE(reader.head_complete());
    reader.add_head_line("X-Trailer: late\r\n");
    Response r = reader.take();
    EXPECT_EQ(r.status, 404);
    // Three from five lines: the line starting with a tab continues X-Long, joined by one space,
    // and the line without a colon is skipped.
    ASSERT_EQ(r.headers.size(), 3u);
    EXPECT_EQ(r.headers[0].name, "ETag");
    EXPECT_EQ(r.headers[1].value, "one two");
    // Lookup ignores case and gives the first of two headers with the same name, so "a" and not
    // "b".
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
            // A chunk taken short is what stops the reader; filling the limit exactly does not.
            // With a limit of 4, "abcd" is taken whole and the reader goes on until "efgh" is
            // refused. With 9, eight bytes are held and "ij" gives one more.
            EXPECT_EQ(taken < chunk.size(), reader.stopped());
        }
        EXPECT_EQ(reader.stopped(), c.stopped) << c.max_body;
        EXPECT_EQ(reader.take().body, std::string("abcdefghij").substr(0, c.kept)) << c.max_body;
    }
}

// The body's room is taken once, from the final head's Content-Length, and
// never beyond max_body; a head that announces nothing usable (or no body
// at all) reserves nothing, and the body then grows as it comes.
TEST(ResponseReaderTest, ReservesTheAnnouncedBodyOnceUpToMaxBody) {
    constexpr std::size_t kMaxBody = 1 << 20;
    constexpr std::size_t kNothing = 0;
    struct Case {
        const char* name;
        std::vector<const char*> head;  // lines after the status line
        int status = 200;
        std::size_t max_body = kMaxBody;
        std::size_t reserved = kNothing;
    };
    const Case cases[] = {
        {"announced", {"Content-Length: 300000\r\n"}, 200, kMaxBody, 300000},
        {"blanks around", {"Content-Length:   4096 \r\n"}, 200, kMaxBody, 4096},
        {"exactly the limit", {"Content-Length: 1048576\r\n"}, 200, kMaxBody, kMaxBody},
        {"above the limit", {"Content-Length: 1048577\r\n"}, 200, kMaxBody, kMaxBody},
        {"a terabyte", {"Content-Length: 1099511627776\r\n"}, 200, kMaxBody, kMaxBody},
        {"beyond 64 bits", {"Content-Length: 99999999999999999999999\r\n"}, 200, kMaxBody, kNothing},
        {"name in lower case", {"content-length: 5000\r\n"}, 200, kMaxBody, 5000},
        {"not digits", {"Content-Length: 12ab\r\n"}, 200, kMaxBody, kNothing},
        {"signed", {"Content-Length: +5000\r\n"}, 200, kMaxBody, kNothing},
        {"negative", {"Content-Length: -5000\r\n"}, 200, kMaxBody, kNothing},
        {"empty", {"Content-Length:\r\n"}, 200, kMaxBody, kNothing},
        {"none", {"Transfer-Encoding: chunked\r\n"}, 200, kMaxBody, kNothing},
        {"304 announces a body it does not send", {"Content-Length: 300000\r\n"}, 304, kMaxBody, kNothing},
        {"204", {"Content-Length: 300000\r\n"}, 204, kMaxBody, kNothing},
        {"an error's body", {"Content-Length: 300000\r\n"}, 503, kMaxBody, 300000},
        {"body not wanted", {"Content-Length: 300000\r\n"}, 200, 0, kNothing},
    };
    for (const Case& c : cases) {
        ResponseReader reader(c.max_body);
        // An interim head's length is not the body's.
        feed_head(reader, {"HTTP/1.1 100 Continue\r\n", "Content-Length: 900000\r\n", "\r\n"});
        reader.add_head_line("HTTP/1.1 " + std::to_string(c.status) + " X\r\n");
        for (const char* line : c.head) reader.add_head_line(line);
        reader.add_head_line("\r\n");
        // No body was added, so the capacity shows what the head alone made the reader reserve.
        std::size_t capacity = reader.take().body.capacity();
        if (c.reserved == kNothing) {
            // Not compared with zero, because an empty std::string may have a small capacity of
            // its own. The interim head's 900000 would exceed this bound.
            EXPECT_LT(capacity, 1000u) << c.name;
        } else {
            EXPECT_GE(capacity, c.reserved) << c.name;
            // The margin of 64 allows for a string that rounds its capacity up.
            EXPECT_LT(capacity, c.reserved + 64) << c.name;
        }
    }
}

// Bytes past an announced length, or without one, still come in whole,
// up to max_body.
TEST(ResponseReaderTest, BodyLongerThanAnnouncedStillGrowsToMaxBody) {
    ResponseReader reader(10000);
    feed_head(reader, {"HTTP/1.1 200 OK\r\n", "Content-Length: 100\r\n", "\r\n"});
    std::string chunk(3000, 'x');
    // 12000 bytes are offered: three chunks make 9000, and the fourth is cut to 1000.
    for (int i = 0; i < 4; ++i) reader.add_body(chunk);
    EXPECT_TRUE(reader.stopped());
    EXPECT_EQ(reader.take().body, std::string(10000, 'x'));
}

TEST(ResponseReaderTest, DrainsAnUnwantedBodyUpToTheDrainLimit) {
    ResponseReader reader(0);
    std::string chunk(1024, 'x');
    // With max_body 0 the bytes are reported as taken but not kept. The chunks must add up to
    // drain_limit exactly, so it has to be a multiple of 1024; otherwise the single byte below
    // would still fit.
    for (std::size_t i = 0; i < drain_limit / chunk.size(); ++i) ASSERT_EQ(reader.add_body(chunk), chunk.size());
    EXPECT_FALSE(reader.stopped());
    EXPECT_EQ(reader.add_body("y"), 0u);
    EXPECT_TRUE(reader.stopped());
    EXPECT_EQ(reader.take().body, "");
}

}  // namespace
}  // namespace qbt::net
