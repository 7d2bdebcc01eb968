/*
 * Turns 16 bytes into hyphenated text and back, and fills them at random. Writing and parsing
 * share one table of hyphen places, and every accepted spelling is reduced to 32 bare digits
 * before a byte is decoded.
 */
#include "state/uuid.hpp"

#include <cstddef>
#include <span>

#include "base/ascii.hpp"
#include "platform/random.hpp"

namespace qbt::state {
namespace {

// Offsets of the hyphens in the 36-character form.
constexpr std::size_t kHyphens[] = {8, 13, 18, 23};

// 32 hex digits, nothing else.
std::optional<Uuid> parse_digits(std::string_view digits) {
    if (digits.size() != 32) return std::nullopt;
    Uuid uuid;
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = hex_value(digits[2 * i]);
        int lo = hex_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit of a pair is the high half: "a5" gives 10 << 4 | 5 = 0xA5.
        uuid.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return uuid;
}

// The 8-4-4-4-12 form: hyphens exactly at their places, hex digits elsewhere.
std::optional<Uuid> parse_hyphenated(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string digits;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound comes first: after the last hyphen `next` is 4, one past the table.
        bool hyphen_place = next < std::size(kHyphens) && i == kHyphens[next];
        if (hyphen_place) {
            if (text[i] != '-') return std::nullopt;
            ++next;
        } else {
            digits += text[i];
        }
    }
    return parse_digits(digits);
}

}  // namespace

std::string Uuid::text() const {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    std::size_t next = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The offsets count hyphens already written: 8 digits, a hyphen and 4 digits make 13.
        if (next < std::size(kHyphens) && out.size() == kHyphens[next]) {
            out += '-';
            ++next;
        }
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0xF];
    }
    return out;
}

Result<Uuid> random_uuid() {
    Uuid uuid;
    QBT_TRY(platform::fill_random(std::as_writable_bytes(std::span(uuid.bytes))));
    // Six of the 128 random bits are overwritten: 0xFF becomes 0x4F here and 0xBF in byte 8.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC variant
    return uuid;
}

std::optional<Uuid> parse_uuid(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    if (text.size() == 32) return parse_digits(text);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return parse_hyphenated(text.substr(1, 36));
    // The prefix must match in lower case, and exactly 36 characters must follow it.
    if (text.starts_with(urn)) return parse_hyphenated(text.substr(urn.size()));
    return parse_hyphenated(text);
}

}  // namespace qbt::state
