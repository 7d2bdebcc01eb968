/*
 * Checks, repairs and decodes UTF-8 held in byte strings. One scan judges the sequence at an
 * index, and validation, length lookup and lossy copying all act on its verdict, so they agree on
 * where an ill-formed subpart ends. Decoding and the control-character search make no such check
 * and rely on well-formed input.
 */
#include "base/utf8.hpp"

namespace qbt::utf8 {
namespace {

struct Scan {
    std::size_t length;  // bytes of the sequence if well-formed, else the maximal subpart
    bool ok;
    bool cut_off;  // a valid prefix that the end of input interrupted
};

// Checks the sequence that starts at `i`, which must be inside `s`.
Scan scan_at(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return {1, true, false};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // The narrowed second byte shuts out overlong forms after E0 and F0, surrogates after ED,
        // and values past U+10FFFF after F4.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // 80 to BF cannot lead, C0 and C1 would only start overlong forms, and F5 up would pass
        // U+10FFFF.
        return {1, false, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return {k, false, true};
        unsigned char c = byte(i + k);
        unsigned char min = k == 1 ? lo : 0x80;
        unsigned char max = k == 1 ? hi : 0xBF;
        // The offending byte is not counted, so append_lossy() scans it afresh: E2 82 41 gives
        // length 2, and the 41 survives as a letter.
        if (c < min || c > max) return {k, false, false};
    }
    return {need + 1, true, false};
}

}  // namespace

std::string Invalid::message() const {
    if (length == 0)
        return "incomplete utf-8 byte sequence from index " + std::to_string(index);
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
           std::to_string(index);
}

std::optional<Invalid> validate(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Fast path over ASCII runs.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        Scan sc = scan_at(bytes, i);
        if (!sc.ok) return Invalid{i, sc.cut_off ? 0 : sc.length};
        i += sc.length;
    }
    return std::nullopt;
}

std::size_t sequence_length(std::string_view bytes, std::size_t i) {
    Scan sc = scan_at(bytes, i);
    return sc.ok ? sc.length : 0;
}

void append_lossy(std::string& out, std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        Scan sc = scan_at(bytes, i);
        if (sc.ok) {
            out.append(bytes.substr(i, sc.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        // At least 1 even for an ill-formed sequence, so the loop always ends.
        i += sc.length;
    }
}

// Reads continuation bytes without a bounds check, so `pos` must stand on the lead byte of a whole
// sequence.
char32_t decode_next(std::string_view s, std::size_t& pos) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    char32_t lead = b(pos);
    if (lead < 0x80) {
        pos += 1;
        return lead;
    }
    if (lead < 0xE0) {
        // For C3 A9 this is (3 << 6) | 0x29 = 0xE9.
        char32_t cp = ((lead & 0x1F) << 6) | (b(pos + 1) & 0x3F);
        pos += 2;
        return cp;
    }
    if (lead < 0xF0) {
        char32_t cp = ((lead & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
        pos += 3;
        return cp;
    }
    char32_t cp = ((lead & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) |
                  (b(pos + 3) & 0x3F);
    pos += 4;
    return cp;
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        // Stepping byte by byte is enough: continuation bytes are 0x80 or above and cannot match
        // here.
        if (b < 0x20 || b == 0x7F) return true;
        // In well-formed text 0xC2 always leads a two-byte sequence.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

}  // namespace qbt::utf8
