/*
 * Turns a downloaded body into PackContents: read_pack() parses it, then checks identity and
 * version, and the first failure ends the read. A missing source fails nothing.
 */
#include "packs/pack_check.hpp"

#include <limits>

#include "base/utf8.hpp"

namespace qbt::packs {

Status check_pack_identity(JsonValue pack, std::string_view pack_name) {
    auto member = pack.find("pack");
    // The kind is tested first because text() also returns the digits of a number.
    if (!member || member->kind() != JsonKind::string || member->text() != pack_name)
        return Error("not the " + std::string(pack_name) + " pack");
    return success();
}

Result<std::int64_t> pack_version(JsonValue pack) {
    auto member = pack.find("version");
    if (member && member->kind() == JsonKind::unsigned_integer) {
        std::uint64_t version = member->unsigned_value();
        // The upper bound keeps the cast to a signed integer exact; 0 and 2^63 both fall through
        // to the error.
        if (version >= 1 && version <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(version);
    }
    return Error("pack has no version");
}

std::string pack_source(JsonValue pack) {
    auto member = pack.find("source");
    if (!member || member->kind() != JsonKind::string) return "?";
    std::string_view text = member->text();  // valid UTF-8, as the reader checked
    std::string source;
    std::size_t kept = 0;
    // Counts characters, not bytes: 80 four-byte characters keep 320 bytes, and dropped control
    // characters use up none of the limit.
    for (std::size_t pos = 0; pos < text.size() && kept < kMaxSourceLength;) {
        std::size_t start = pos;
        char32_t cp = utf8::decode_next(text, pos);
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) continue;
        source.append(text.substr(start, pos - start));
        ++kept;
    }
    // Empty, not "?", when the text held nothing but control characters.
    return source;
}

Result<PackContents> read_pack(std::string body, std::string_view pack_name) {
    auto document = parse_json(std::move(body));
    if (!document.ok()) return std::move(document).error().wrap("pack is not JSON");
    JsonValue pack = document->root();
    QBT_TRY(check_pack_identity(pack, pack_name));
    QBT_TRY_ASSIGN(std::int64_t version, pack_version(pack));
    // Copied out before the move below, after which `pack` is no longer valid.
    std::string source = pack_source(pack);
    return PackContents{std::move(document).value(), version, std::move(source)};
}

}  // namespace qbt::packs
