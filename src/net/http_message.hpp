// What one HTTP exchange carries: the request the program makes and the
// response it gets back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace qbt::net {

struct Header {
    std::string name;
    std::string value;
};

enum class Method { get, post };

struct Request {
    Method method = Method::get;
    std::string url;
    // Sent after User-Agent and Accept, in this order. Values are visible
    // ASCII and tab; an empty value is sent as an empty header.
    std::vector<Header> headers;
    std::string body;          // POST only
    std::string content_type;  // POST only, e.g. "application/json"
    // Response body bytes to keep. A longer body ends the transfer after
    // max_body bytes (the connection is then closed). 0 means the caller wants
    // no body: it is read and dropped so that the connection can be reused, up
    // to `drain_limit` bytes; a longer one ends the transfer instead.
    std::size_t max_body = 0;
};

// How much of an unwanted body (max_body 0) is read to keep the connection.
inline constexpr std::size_t drain_limit = 64 * 1024;

struct Response {
    int status = 0;
    // The headers of the final response (never those of a 1xx answer), in the
    // order received, values without surrounding blanks.
    std::vector<Header> headers;
    // At most max_body bytes: a caller that gets max_body bytes knows that
    // more may have come.
    std::string body;
    // Set when the body failed after the head had arrived (connection lost,
    // time limit): the status and headers stand, the body is incomplete. A
    // caller that reads the body reports this error; one that only looks at
    // the status never sees it.
    std::optional<Error> body_failure;

    // The value of the first header called `name` (compared without regard
    // to case), or nothing when there is none.
    std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace qbt::net
