// The URL Standard's basic URL parser, reduced to what an absolute URL needs:
// there is never a base URL and never a state override, so the states and
// branches that only serve those are left out.
//
// The input is UTF-8 and is walked byte by byte. That matches walking code
// points: every rule that tests a character names an ASCII one, and every
// byte of a multi-byte sequence is in every encode set, so encoding the bytes
// one at a time gives the same text as encoding the whole code point.

#include <cstdint>
#include <utility>

#include "base/utf8.hpp"
#include "base/ascii.hpp"
#include "url/host.hpp"
#include "url/percent_encode.hpp"
#include "url/scheme.hpp"
#include "url/url.hpp"
#include "url/url_errors.hpp"

namespace qbt::url {
namespace {

constexpr int eof = -1;
constexpr std::uint64_t max_input_size = std::uint64_t{1} << 32;

enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The text the state machine walks: well-formed UTF-8, without leading and
// trailing C0 controls and spaces and without any tab, CR or LF.
std::string prepare_input(std::string_view raw) {
    std::string text;
    utf8::append_lossy(text, raw);
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_c0_control_or_space(text[begin])) ++begin;
    while (end > begin && is_c0_control_or_space(text[end - 1])) --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (!is_tab_or_newline(text[i])) out += text[i];
    return out;
}

// A letter followed by ":" or "|", as in "C:" or "c|".
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// "." and its percent-encoded spelling.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignoring_case(s, "%2e");
}

// ".." and its spellings with one or both dots percent-encoded.
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

class Parser {
public:
    explicit Parser(std::string input) : input_(std::move(input)) {}

    qbt::Result<Url> run();

private:
    // The byte at the pointer as 0 to 255, or eof.
    int current() const {
        return pointer_ < input_.size() ? static_cast<unsigned char>(input_[pointer_]) : eof;
    }
    // Whether the text after the pointer starts with `c`.
    bool remaining_starts_with(char c) const {
        return pointer_ + 1 < input_.size() && input_[pointer_ + 1] == c;
    }
    // Makes the loop look at the current byte again, in the new state.
    void reconsume() { --pointer_; }
    // Whether `c` ends an authority, a host or a port.
    bool ends_authority(int c) const {
        return c == eof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
    }
    HostKind host_kind() const { return special_ ? HostKind::domain : HostKind::opaque; }

    qbt::Status step(int c);
    qbt::Status scheme_start(int c);
    qbt::Status scheme(int c);
    void special_authority_slashes(int c);
    void special_authority_ignore_slashes(int c);
    void path_or_authority(int c);
    qbt::Status authority(int c);
    qbt::Status host(int c);
    qbt::Status port(int c);
    void file(int c);
    void file_slash(int c);
    qbt::Status file_host(int c);
    void path_start(int c);
    void path(int c);
    void opaque_path(int c);
    void query(int c);
    void fragment(int c);

    void shorten_path();

    std::string input_;
    std::size_t pointer_ = 0;
    State state_ = State::scheme_start;
    std::string buffer_;
    Url url_;
    bool special_ = false;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

qbt::Result<Url> Parser::run() {
    for (;;) {
        QBT_TRY(step(current()));
        if (pointer_ >= input_.size()) break;
        ++pointer_;
    }
    return std::move(url_);
}

qbt::Status Parser::step(int c) {
    switch (state_) {
    case State::scheme_start: return scheme_start(c);
    case State::scheme: return scheme(c);
    case State::special_authority_slashes: special_authority_slashes(c); break;
    case State::special_authority_ignore_slashes: special_authority_ignore_slashes(c); break;
    case State::path_or_authority: path_or_authority(c); break;
    case State::authority: return authority(c);
    case State::host: return host(c);
    case State::port: return port(c);
    case State::file: file(c); break;
    case State::file_slash: file_slash(c); break;
    case State::file_host: return file_host(c);
    case State::path_start: path_start(c); break;
    case State::path: path(c); break;
    case State::opaque_path: opaque_path(c); break;
    case State::query: query(c); break;
    case State::fragment: fragment(c); break;
    }
    return qbt::success();
}

// scheme start: an ASCII letter, else the input has no scheme, which needs a
// base URL to resolve against.
qbt::Status Parser::scheme_start(int c) {
    if (c == eof || !is_ascii_alpha(static_cast<char>(c)))
        return messages::error(messages::relative_url);
    buffer_ += ascii_lower(static_cast<char>(c));
    state_ = State::scheme;
    return qbt::success();
}

// scheme: letters, digits, "+", "-", "." up to ":"; the scheme decides how the
// rest is read.
qbt::Status Parser::scheme(int c) {
    if (c != eof && (is_ascii_alphanumeric(static_cast<char>(c)) || c == '+' || c == '-' ||
                     c == '.')) {
        buffer_ += ascii_lower(static_cast<char>(c));
        return qbt::success();
    }
    if (c != ':') return messages::error(messages::relative_url);
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    special_ = url_.is_special();
    if (url_.scheme == "file") {
        state_ = State::file;
    } else if (special_) {
        state_ = State::special_authority_slashes;
    } else if (remaining_starts_with('/')) {
        state_ = State::path_or_authority;
        ++pointer_;
    } else {
        url_.opaque_path.emplace();
        state_ = State::opaque_path;
    }
    return qbt::success();
}

// special authority slashes: "//" is expected but not required after a
// special scheme; "https:example.com" still has the host example.com.
void Parser::special_authority_slashes(int c) {
    state_ = State::special_authority_ignore_slashes;
    if (c == '/' && remaining_starts_with('/')) {
        ++pointer_;
    } else {
        reconsume();
    }
}

// special authority ignore slashes: any number of "/" and "\" before the host.
void Parser::special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
        state_ = State::authority;
        reconsume();
    }
}

// path or authority: after "scheme:/", a second "/" starts an authority.
void Parser::path_or_authority(int c) {
    if (c == '/') {
        state_ = State::authority;
    } else {
        state_ = State::path;
        reconsume();
    }
}

// authority: collects text up to the end of the authority; the last "@" in it
// ends the credentials, and the host parse then starts over after that "@".
qbt::Status Parser::authority(int c) {
    if (c == '@') {
        // An earlier "@" belonged to the credentials.
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char ch : buffer_) {
            if (ch == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            std::string& target = password_token_seen_ ? url_.password : url_.username;
            percent_encode_append(target, std::string_view(&ch, 1), EncodeSet::userinfo);
        }
        buffer_.clear();
    } else if (ends_authority(c)) {
        if (at_sign_seen_ && buffer_.empty()) return messages::error(messages::empty_host);
        pointer_ -= buffer_.size() + 1;
        buffer_.clear();
        state_ = State::host;
    } else {
        buffer_ += static_cast<char>(c);
    }
    return qbt::success();
}

// host: up to ":" (not inside an IPv6 "[...]") or the end of the authority.
qbt::Status Parser::host(int c) {
    if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return messages::error(messages::empty_host);
        QBT_TRY_ASSIGN(url_.host, parse_host(buffer_, host_kind()));
        buffer_.clear();
        state_ = State::port;
    } else if (ends_authority(c)) {
        reconsume();
        if (special_ && buffer_.empty()) return messages::error(messages::empty_host);
        QBT_TRY_ASSIGN(url_.host, parse_host(buffer_, host_kind()));
        buffer_.clear();
        state_ = State::path_start;
    } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
    }
    return qbt::success();
}

// port: decimal digits, leading zeros allowed; the scheme's default port is
// not kept.
qbt::Status Parser::port(int c) {
    if (c != eof && is_ascii_digit(static_cast<char>(c))) {
        buffer_ += static_cast<char>(c);
        return qbt::success();
    }
    if (!ends_authority(c)) return messages::error(messages::invalid_port);
    if (!buffer_.empty()) {
        std::uint32_t value = 0;
        for (char digit : buffer_) {
            value = value * 10 + static_cast<std::uint32_t>(digit - '0');
            if (value > 65535) return messages::error(messages::invalid_port);
        }
        auto number = static_cast<std::uint16_t>(value);
        if (number != default_port(url_.scheme)) url_.port = number;
        buffer_.clear();
    }
    state_ = State::path_start;
    reconsume();
    return qbt::success();
}

// file: a "file" URL always has a host, empty unless "//host" names one.
void Parser::file(int c) {
    url_.host.emplace();
    if (c == '/' || c == '\\') {
        state_ = State::file_slash;
    } else {
        state_ = State::path;
        reconsume();
    }
}

// file slash: a second slash starts the host.
void Parser::file_slash(int c) {
    if (c == '/' || c == '\\') {
        state_ = State::file_host;
    } else {
        state_ = State::path;
        reconsume();
    }
}

// file host: "localhost" counts as no host; a drive letter in the host's place
// ("file://C:/x") is the start of the path instead.
qbt::Status Parser::file_host(int c) {
    if (!(c == eof || c == '/' || c == '\\' || c == '?' || c == '#')) {
        buffer_ += static_cast<char>(c);
        return qbt::success();
    }
    reconsume();
    if (is_windows_drive_letter(buffer_)) {
        // The buffer stays: the path state goes on with it as its first segment.
        state_ = State::path;
        return qbt::success();
    }
    if (!buffer_.empty()) {
        QBT_TRY_ASSIGN(std::string host, parse_host(buffer_, HostKind::domain));
        if (host == "localhost") host.clear();
        url_.host = std::move(host);
        buffer_.clear();
    }
    state_ = State::path_start;
    return qbt::success();
}

// path start: a special URL's path always starts with "/", written or not.
void Parser::path_start(int c) {
    if (special_) {
        state_ = State::path;
        if (c != '/' && c != '\\') reconsume();
    } else if (c == '?') {
        url_.query.emplace();
        state_ = State::query;
    } else if (c == '#') {
        url_.fragment.emplace();
        state_ = State::fragment;
    } else if (c != eof) {
        state_ = State::path;
        if (c != '/') reconsume();
    }
}

// path: one segment per "/" (or "\" in special URLs); "." segments vanish and
// ".." removes the segment before it.
void Parser::path(int c) {
    bool slash = c == '/' || (special_ && c == '\\');
    if (!(c == eof || slash || c == '?' || c == '#')) {
        percent_encode_append(buffer_, std::string_view(input_).substr(pointer_, 1),
                              EncodeSet::path);
        return;
    }
    if (is_double_dot_segment(buffer_)) {
        shorten_path();
        // "/a/.." ends in a directory: keep the trailing "/".
        if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
        if (!slash) url_.path.emplace_back();
    } else {
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_))
            buffer_[1] = ':';
        url_.path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') {
        url_.query.emplace();
        state_ = State::query;
    } else if (c == '#') {
        url_.fragment.emplace();
        state_ = State::fragment;
    }
}

// opaque path: everything up to "?" or "#", only controls and non-ASCII
// encoded. A space right before "?" or "#" is encoded so that it survives
// when the query or fragment is later removed.
void Parser::opaque_path(int c) {
    if (c == '?') {
        url_.query.emplace();
        state_ = State::query;
    } else if (c == '#') {
        url_.fragment.emplace();
        state_ = State::fragment;
    } else if (c == ' ') {
        bool before_suffix = remaining_starts_with('?') || remaining_starts_with('#');
        *url_.opaque_path += before_suffix ? "%20" : " ";
    } else if (c != eof) {
        percent_encode_append(*url_.opaque_path, std::string_view(input_).substr(pointer_, 1),
                              EncodeSet::c0_control);
    }
}

// query: up to "#"; special URLs also encode "'".
void Parser::query(int c) {
    if (c != eof && c != '#') {
        buffer_ += static_cast<char>(c);
        return;
    }
    percent_encode_append(*url_.query, buffer_,
                          special_ ? EncodeSet::special_query : EncodeSet::query);
    buffer_.clear();
    if (c == '#') {
        url_.fragment.emplace();
        state_ = State::fragment;
    }
}

// fragment: the rest of the input.
void Parser::fragment(int c) {
    if (c != eof)
        percent_encode_append(*url_.fragment, std::string_view(input_).substr(pointer_, 1),
                              EncodeSet::fragment);
}

// Removes the last segment, except a "file" URL's drive letter, which acts as
// the root of its path.
void Parser::shorten_path() {
    if (url_.scheme == "file" && url_.path.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path[0]))
        return;
    if (!url_.path.empty()) url_.path.pop_back();
}

}  // namespace

qbt::Result<Url> parse_absolute_url(std::string_view input) {
    if (static_cast<std::uint64_t>(input.size()) >= max_input_size)
        return messages::error(messages::too_long);
    return Parser(prepare_input(input)).run();
}

}  // namespace qbt::url
