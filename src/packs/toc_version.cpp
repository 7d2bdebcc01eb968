#include "packs/toc_version.hpp"

#include <charconv>
#include <system_error>

#include "base/utf8.hpp"

namespace qbt::packs {
namespace {

constexpr std::string_view kVersionPrefix = "## X-Data-Version:";

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` (valid UTF-8) without white space at either end.
std::string_view trim(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space(utf8::decode_next(text, next))) break;
        pos = next;
    }
    text.remove_prefix(pos);
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(text[start])) --start;
        std::size_t next = start;
        if (!is_white_space(utf8::decode_next(text, next))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// An optional sign, then one or more decimal digits, in range.
std::optional<std::int64_t> parse_version(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    if (text[0] == '+') text.remove_prefix(1);  // from_chars takes a minus sign only
    std::int64_t value;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> read_toc_version(std::string_view toc) {
    if (!utf8::is_valid(toc)) return std::nullopt;
    for (;;) {
        std::size_t lf = toc.find('\n');
        std::string_view line = toc.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.substr(0, kVersionPrefix.size()) == kVersionPrefix)
            return parse_version(trim(line.substr(kVersionPrefix.size())));
        if (lf == std::string_view::npos) return std::nullopt;
        toc.remove_prefix(lf + 1);
    }
}

}  // namespace qbt::packs
