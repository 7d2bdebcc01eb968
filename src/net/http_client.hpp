// The one HTTPS client of a run: fixed identity, time limits, no redirects,
// HTTP/1.1 only, and only the built-in root certificates trusted.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "net/http_message.hpp"

namespace qbt::net {

// The User-Agent of every request.
inline constexpr std::string_view user_agent = "qbt-companion/0.1.0";

struct Limits {
    // Establishing the TCP connection.
    std::chrono::milliseconds connect{8000};
    // From the start of a request until the response head has arrived
    // (connecting, TLS handshake and sending included).
    std::chrono::milliseconds head{60000};
    // Each single wait for more of the response body: a body that stalls this
    // long fails, a slow one that keeps arriving is read to its end.
    std::chrono::milliseconds body_read{60000};
};

// Receives the transport's informational lines (connection set-up, TLS,
// connection reuse), one at a time without the line feed.
using TraceSink = std::function<void(std::string_view line)>;

// An interface, so that tests of its callers can put a fake in its place.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Sends `request`, blocks until the response is complete, and returns
    // it whatever its status; redirects are handed back, never followed.
    // Fails with "error sending request for url ({url})" when no response
    // head arrives (bad URL, name resolution, connection, TLS, time limit,
    // connection lost) or, before anything is sent, when a header name is
    // not a token or a value holds a line break or NUL. When the body fails
    // after the head, the response comes back with `body_failure` set to
    // "error reading response body for url ({url})". The causes are the
    // transport's own text and detail message; for a time limit "Timeout
    // was reached" and a line beginning "operation timed out"; for a line of
    // the response head too long for the transport, "response header too
    // large (a line of 102400 bytes or more)", line ending included.
    virtual Result<Response> send(const Request& request) = 0;

    // Closes the connections kept open for reuse; true when send() was
    // called since the last close (there may have been some). The next
    // request opens a new connection.
    virtual bool close_connections() = 0;
};

// The client, reusing its connections across requests (idle ones for up to
// 90 seconds), or nothing when it cannot be built; callers then fail each
// action with "no HTTP client". `trace`, when given, receives the
// transport's informational lines.
std::unique_ptr<HttpClient> build_http_client(Limits limits = {}, TraceSink trace = {});

}  // namespace qbt::net
