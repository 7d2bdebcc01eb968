#include "net/response_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace qbt::net {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The three-digit code of "HTTP/1.1 200 OK", or 0 when there is none.
int parse_status_code(std::string_view status_line) {
    std::size_t space = status_line.find(' ');
    if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
    int code = 0;
    for (char c : status_line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// Answers that never carry a body, whatever their head says: a 304's
// Content-Length is the size of a body it does not send.
bool has_no_body(int status) { return status == 204 || status == 304; }

// The value of a Content-Length header: plain decimal digits, or nothing.
std::optional<std::uint64_t> parse_length(std::string_view value) {
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
}

}  // namespace

void ResponseReader::reserve_announced_body() {
    if (max_body_ == 0 || has_no_body(response_.status)) return;
    auto header = response_.header("Content-Length");
    if (!header) return;
    auto length = parse_length(*header);
    if (!length) return;
    // An announced length is only a size to expect: a larger one is never
    // allocated, the limit is what add_body keeps.
    response_.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, max_body_)));
}

void ResponseReader::add_head_line(std::string_view raw) {
    if (head_complete_) return;
    std::string_view line = without_line_end(raw);
    if (line.starts_with("HTTP/")) {
        response_.status = parse_status_code(line);
        response_.headers.clear();
        return;
    }
    if (line.empty()) {
        // A 1xx head is followed by another head; only a final one counts.
        if (response_.status >= 200) {
            head_complete_ = true;
            reserve_announced_body();
        }
        return;
    }
    if (is_blank(line.front())) {
        // An obsolete folded line continues the previous value.
        if (!response_.headers.empty()) {
            std::string& value = response_.headers.back().value;
            value += ' ';
            value += trim_blanks(line);
        }
        return;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    response_.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
}

std::size_t ResponseReader::add_body(std::string_view data) {
    if (max_body_ == 0) {
        drained_ += data.size();
        if (drained_ <= drain_limit) return data.size();
        stopped_ = true;
        return 0;
    }
    std::size_t room = max_body_ - response_.body.size();
    std::size_t taken = std::min(room, data.size());
    response_.body.append(data.substr(0, taken));
    if (taken < data.size()) stopped_ = true;
    return taken;
}

}  // namespace qbt::net
