#include "packs/toc_version.hpp"

#include <cstdint>
#include <limits>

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

}  // namespace

std::optional<std::int64_t> read_toc_version(std::string_view toc) {
    TocVersionReader reader;
    reader.add(toc);
    return reader.result();
}

void TocVersionReader::add(std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size() && stage_ != Stage::nothing) {
        if (pending_size_ == 0 && (stage_ == Stage::other_line || stage_ == Stage::found)) {
            i = pass_over(piece, i);
        } else {
            take_byte(static_cast<unsigned char>(piece[i++]));
        }
    }
}

std::size_t TocVersionReader::pass_over(std::string_view piece, std::size_t from) {
    std::size_t end = stage_ == Stage::other_line ? piece.find('\n', from) : std::string_view::npos;
    if (end == std::string_view::npos) end = piece.size();
    std::string_view run = piece.substr(from, end - from);
    auto invalid = utf8::validate(run);
    if (!invalid) {
        if (end == piece.size()) return end;
        stage_ = Stage::line_start;  // past the line feed
        return end + 1;
    }
    if (invalid->length == 0 && end == piece.size()) {
        // Cut off by the end of the piece: the next one may complete it.
        for (char c : run.substr(invalid->index)) pending_[pending_size_++] = static_cast<unsigned char>(c);
    } else {
        stage_ = Stage::nothing;
    }
    return end;
}

void TocVersionReader::take_byte(unsigned char byte) {
    if (pending_size_ == 0 && byte < 0x80) return take(byte);
    // Bytes of a longer sequence gather until it is complete or broken.
    pending_[pending_size_++] = byte;
    std::string_view sequence(reinterpret_cast<const char*>(pending_), pending_size_);
    auto invalid = utf8::validate(sequence);
    if (invalid && invalid->length == 0) return;  // a valid start, cut off so far
    pending_size_ = 0;
    if (invalid) {
        stage_ = Stage::nothing;
        return;
    }
    std::size_t pos = 0;
    take(utf8::decode_next(sequence, pos));
}

// A line feed ends every line, white space included; '\r' before it is white
// space like any other.
void TocVersionReader::take(char32_t cp) {
    switch (stage_) {
    case Stage::line_start:
        if (cp == '\n' || is_white_space(cp)) return;
        stage_ = Stage::prefix;
        matched_ = 0;
        [[fallthrough]];
    case Stage::prefix:
        if (cp == static_cast<unsigned char>(kVersionPrefix[matched_])) {
            if (++matched_ == kVersionPrefix.size()) stage_ = Stage::value_start;
        } else {
            stage_ = cp == '\n' ? Stage::line_start : Stage::other_line;
        }
        return;
    case Stage::other_line:
        if (cp == '\n') stage_ = Stage::line_start;
        return;
    case Stage::value_start:
        if (cp == '\n') return settle(false);
        if (is_white_space(cp)) return;
        if (cp == '+' || cp == '-') {
            negative_ = cp == '-';
            stage_ = Stage::sign;
            return;
        }
        stage_ = Stage::digits;
        return take_digit(cp);
    case Stage::sign:
        stage_ = Stage::digits;
        return take_digit(cp);
    case Stage::digits:
        if (cp == '\n') return settle(true);
        if (is_white_space(cp)) {
            stage_ = Stage::value_end;
            return;
        }
        return take_digit(cp);
    case Stage::value_end:
        if (cp == '\n') return settle(true);
        if (!is_white_space(cp)) stage_ = Stage::nothing;
        return;
    case Stage::found:
    case Stage::nothing:
        return;
    }
}

// Leading zeros add nothing, so a number of any length needs no more room
// than its value.
void TocVersionReader::take_digit(char32_t cp) {
    if (cp < '0' || cp > '9') {
        stage_ = Stage::nothing;
        return;
    }
    const std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + (negative_ ? 1 : 0);
    const auto digit = static_cast<std::uint64_t>(cp - '0');
    if (magnitude_ > (limit - digit) / 10) {
        stage_ = Stage::nothing;
        return;
    }
    magnitude_ = magnitude_ * 10 + digit;
}

void TocVersionReader::settle(bool complete) {
    if (!complete) {
        stage_ = Stage::nothing;
        return;
    }
    // Two's complement conversion: 2^63 negated is the lowest int64.
    version_ = static_cast<std::int64_t>(negative_ ? 0 - magnitude_ : magnitude_);
    stage_ = Stage::found;
}

std::optional<std::int64_t> TocVersionReader::result() const {
    if (pending_size_ != 0) return std::nullopt;  // a sequence cut off by the end
    TocVersionReader ended = *this;
    if (ended.stage_ == Stage::digits || ended.stage_ == Stage::value_end) ended.settle(true);
    if (ended.stage_ != Stage::found) return std::nullopt;
    return ended.version_;
}

}  // namespace qbt::packs
