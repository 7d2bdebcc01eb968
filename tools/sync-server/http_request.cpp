/*
 * Splits a request head into its lines and takes method, target and version from the first.
 * parse_request_head() copies everything into the HttpRequest, so the caller may discard its
 * buffer afterwards. header() and path() return views into that request, which must outlive them.
 */
#include "http_request.hpp"

#include <algorithm>

namespace qbt::sync_server {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so a name that is only a prefix of another
    // does not match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
    // Starts at 1 to skip the request line, which may hold a colon in its target.
    for (std::size_t i = 1; i < head_lines.size(); ++i) {
        std::string_view line = head_lines[i];
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && same_name(line.substr(0, colon), name))
            return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

std::string_view HttpRequest::path() const {
    std::string_view t = target;
    return t.substr(0, t.find('?'));
}

std::optional<HttpRequest> parse_request_head(std::string_view head) {
    HttpRequest request;
    while (!head.empty()) {
        std::size_t end = head.find("\r\n");
        // The last line has no line end when the caller cuts the head at the empty line; min()
        // below then keeps the removal within the text.
        if (end == std::string_view::npos) end = head.size();
        request.head_lines.emplace_back(head.substr(0, end));
        head.remove_prefix(std::min(end + 2, head.size()));
    }
    if (request.head_lines.empty()) return std::nullopt;

    std::string_view line = request.head_lines.front();
    std::size_t first = line.find(' ');
    // "GET /v1/walks HTTP/1.1" has spaces at 3 and 13, so the target is the 9 characters from 4.
    // Without a first space the search starts at npos and finds nothing.
    std::size_t second = line.find(' ', first == std::string_view::npos ? first : first + 1);
    if (first == 0 || first == std::string_view::npos || second == std::string_view::npos ||
        second == first + 1)
        return std::nullopt;
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.version = line.substr(second + 1);
    if (!request.version.starts_with("HTTP/1.")) return std::nullopt;
    for (std::size_t i = 1; i < request.head_lines.size(); ++i) {
        std::size_t colon = request.head_lines[i].find(':');
        if (colon == 0 || colon == std::string::npos) return std::nullopt;
    }
    return request;
}

}  // namespace qbt::sync_server
