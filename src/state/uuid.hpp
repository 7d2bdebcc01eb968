// UUIDs (RFC 9562): random version-4 identifiers and the text forms that
// count as a UUID when read back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qbt::state {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // The 36-character form: lower-case hex digits in groups of 8, 4, 4, 4
    // and 12, separated by hyphens.
    std::string text() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
};

// A random version-4 UUID from the operating system's cryptographic source.
// Fails with the system's error when that source fails.
Result<Uuid> random_uuid();

// Reads `text` in one of the four usual forms: 32 hex digits; the hyphenated
// 8-4-4-4-12 form; that form in curly braces; that form after "urn:uuid:".
// Hex digits may be of either case. Nothing when `text` is none of these.
std::optional<Uuid> parse_uuid(std::string_view text);

}  // namespace qbt::state
