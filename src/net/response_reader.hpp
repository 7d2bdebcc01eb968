// Builds one Response from what the transport hands over: header lines
// first, then body bytes. It knows when the final head is complete and when
// the body has reached the caller's limit, and sizes the body's buffer once
// from the Content-Length the head announces.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "net/http_message.hpp"

namespace qbt::net {

class ResponseReader {
public:
    // `max_body` as in Request: bytes to keep, 0 to drain up to drain_limit.
    explicit ResponseReader(std::size_t max_body) : max_body_(max_body) {}

    // One header line as received, line ending included. A status line
    // starts a new head (so a 1xx head before the final one is forgotten);
    // the empty line ends it; lines after the final head (trailers) and lines
    // without a colon are ignored. When the final head ends with a status
    // that has a body and a Content-Length of plain digits, room for the
    // body is reserved once: that length, but never more than max_body.
    void add_head_line(std::string_view line);

    // Offers body bytes; returns how many were taken. Fewer than offered
    // means the limit was reached and the transfer should stop there. A body
    // without Content-Length, or longer than announced, grows as it comes,
    // never beyond max_body.
    std::size_t add_body(std::string_view data);

    // True once the empty line after a head with a status of 200 or more came.
    bool head_complete() const { return head_complete_; }
    // True once add_body refused bytes.
    bool stopped() const { return stopped_; }

    // The response collected so far, its body handed over without a copy;
    // leaves the reader empty.
    Response take() { return std::move(response_); }

private:
    // Reserves the body's room from the final head's Content-Length.
    void reserve_announced_body();

    std::size_t max_body_;
    std::size_t drained_ = 0;
    bool head_complete_ = false;
    bool stopped_ = false;
    Response response_;
};

}  // namespace qbt::net
