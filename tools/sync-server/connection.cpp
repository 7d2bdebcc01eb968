/*
 * Turns the byte stream of a TLS connection into requests and sends bytes back. read_request()
 * pulls chunks through fill() into buffer_, cuts one request off the front and leaves any later
 * bytes there for the next call. Once drop() has set dropped_, fill() and write() fail without
 * touching the TLS session.
 */
#include "connection.hpp"

#include <algorithm>
#include <charconv>

#include <sys/socket.h>

namespace qbt::sync_server {

namespace {

constexpr std::size_t max_head = 64 * 1024;
constexpr std::size_t max_body = 64 * 1024 * 1024;

}  // namespace

bool Connection::fill() {
    if (dropped_) return false;
    char chunk[16 * 1024];
    int got = SSL_read(ssl_, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

Connection::Incoming Connection::read_request() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (buffer_.size() > max_head) return {std::nullopt, 431};
        if (!fill()) return {};
    }
    // Parsing comes before the erase because the view points into buffer_.
    auto request = parse_request_head(std::string_view(buffer_).substr(0, end));
    buffer_.erase(0, end + 4);
    if (!request) return {std::nullopt, 400};
    // The body is measured by Content-Length alone; with a transfer coding its bytes would be
    // taken for the next request.
    if (request->header("Transfer-Encoding")) return {std::nullopt, 501};

    std::size_t length = 0;
    if (auto text = request->header("Content-Length")) {
        auto [stop, ec] = std::from_chars(text->data(), text->data() + text->size(), length);
        if (ec != std::errc() || stop != text->data() + text->size()) return {std::nullopt, 400};
        if (length > max_body) return {std::nullopt, 413};
    }
    while (buffer_.size() < length)
        if (!fill()) return {};
    request->body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return {std::move(request), 0};
}

bool Connection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (dropped_) return false;
        // SSL_write takes an int length, so one call gets at most 1 MiB and the loop sends the
        // rest.
        int put = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

void Connection::drop() {
    dropped_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace qbt::sync_server
