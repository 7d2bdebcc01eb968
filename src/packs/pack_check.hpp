// Reading a downloaded pack: JSON first, then what a pack must carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "packs/pack_json.hpp"

namespace qbt::packs {

// The one pack the program knows: its URL's last segment, its `pack` member,
// the generated addon's folder and .toc name, and the Lua global of its data.
inline constexpr std::string_view kSharedPackName = "Quorbit_Shared";

// Most characters of the `source` text that are kept.
inline constexpr std::size_t kMaxSourceLength = 80;

// Fails with "not the {pack_name} pack" unless `pack` is an object whose
// member `pack` is a string equal, byte for byte, to `pack_name`.
Status check_pack_identity(JsonValue pack, std::string_view pack_name);

// The member `version` when it is an integer written without fraction or
// exponent, at least 1 and at most 2^63-1; else fails with "pack has no version".
Result<std::int64_t> pack_version(JsonValue pack);

// The member `source` if it is a string, else "?"; without control characters
// (U+0000-U+001F, U+007F-U+009F) and cut to its first 80 characters.
std::string pack_source(JsonValue pack);

struct PackContents {
    JsonDocument document;
    std::int64_t version;
    std::string source;

    JsonValue value() const { return document.root(); }
};

// Parses `body` (taking it over) and checks it, failing with the first of:
// "pack is not JSON" over the reader's message, the identity error, the
// version error.
Result<PackContents> read_pack(std::string body, std::string_view pack_name);

}  // namespace qbt::packs
