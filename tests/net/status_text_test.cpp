/*
 * Checks that describe_status gives the code, a space and its phrase, with a fixed placeholder as
 * the phrase of a code it does not know.
 */
#include "net/status_text.hpp"

#include <gtest/gtest.h>

namespace qbt::net {
namespace {

TEST(DescribeStatusTest, CodeSpaceAndPhraseOrUnknown) {
    struct Case {
        int code;
        const char* text;
    };
    // The unknown codes lie in gaps between known ones (306, 419, 509), at the end of the 5xx
    // range (599) and outside the usual classes (999), so a lookup by range or nearest code would
    // fail.
    const Case cases[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {203, "203 Non Authoritative Information"},
        {226, "226 IM Used"},
        {301, "301 Moved Permanently"},
        {304, "304 Not Modified"},
        {306, "306 <unknown status code>"},
        {400, "400 Bad Request"},
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {419, "419 <unknown status code>"},
        {422, "422 Unprocessable Entity"},
        {451, "451 Unavailable For Legal Reasons"},
        {503, "503 Service Unavailable"},
        {509, "509 <unknown status code>"},
        {511, "511 Network Authentication Required"},
        {599, "599 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_status(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace qbt::net
