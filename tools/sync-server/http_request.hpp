// One HTTP/1.1 request as the server received it, head lines kept verbatim
// so that the log shows exactly what a client sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qbt::sync_server {

struct HttpRequest {
    std::string method;
    std::string target;   // as sent, query included
    std::string version;  // "HTTP/1.1"
    // The request line and every header line, in order, without line ends.
    std::vector<std::string> head_lines;
    std::string body;

    // The value of the first header `name` (compared without regard to
    // case), without surrounding blanks; nothing when absent.
    std::optional<std::string_view> header(std::string_view name) const;

    // The target without its query.
    std::string_view path() const;
};

// The request of `head` (everything before the empty line, line ends
// included), without its body; nothing when the head is not a well-formed
// HTTP/1.x request.
std::optional<HttpRequest> parse_request_head(std::string_view head);

}  // namespace qbt::sync_server
