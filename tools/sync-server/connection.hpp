// One accepted TLS connection: reads requests, writes bytes, can be cut.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

#include "http_request.hpp"

namespace qbt::sync_server {

class Connection {
public:
    // `ssl` has completed its handshake on socket `fd`; both stay owned by
    // the caller. `alpn_offered` lists the protocols the client offered.
    Connection(SSL* ssl, int fd, int id, std::string alpn_offered)
        : ssl_(ssl), fd_(fd), id_(id), alpn_offered_(std::move(alpn_offered)) {}

    int id() const { return id_; }
    // The client's ALPN protocol names joined by ",", or "none".
    const std::string& alpn_offered() const { return alpn_offered_; }

    struct Incoming {
        std::optional<HttpRequest> request;
        // When set, the request cannot be served: answer this status (400,
        // 413, 431, 501) and close the connection.
        int error_status = 0;
    };
    // The next request with its body. Neither a request nor an error status
    // when the client closed the connection or it failed.
    Incoming read_request();

    // Writes all of `bytes`; false when the connection failed.
    bool write(std::string_view bytes);

    // Cuts the connection at once, without saying goodbye at the TLS level.
    void drop();
    bool dropped() const { return dropped_; }

private:
    // Appends what arrives next to buffer_; false at the end or on failure.
    bool fill();

    SSL* ssl_;
    int fd_;
    int id_;
    std::string alpn_offered_;
    std::string buffer_;
    bool dropped_ = false;
};

}  // namespace qbt::sync_server
