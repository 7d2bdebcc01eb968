/*
 * Decides byte by byte what must be escaped, and converts between raw bytes and their "%XX" form.
 * The encoder asks the set test about each byte, while the decoder works without any set. No set
 * contains "%", so escapes already present in the text pass through encoding unchanged.
 */
#include "url/percent_encode.hpp"

#include "base/ascii.hpp"

namespace qbt::url {

bool in_encode_set(unsigned char byte, EncodeSet set) {
    if (byte < 0x20 || byte > 0x7E) return true;
    auto any_of = [byte](std::string_view chars) {
        return chars.find(static_cast<char>(byte)) != std::string_view::npos;
    };
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return any_of(" \"<>`");
    case EncodeSet::query:
        return any_of(" \"#<>");
    case EncodeSet::special_query:
        return any_of(" \"#<>'");
    case EncodeSet::path:
        return any_of(" \"#<>?^`{}");
    case EncodeSet::userinfo:
        return any_of(" \"#<>?^`{}/:;=@[\\]|");
    }
    return true;
}

void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        // As a signed char, a byte from 0x80 up would be negative and index outside the hex table.
        auto byte = static_cast<unsigned char>(ch);
        if (in_encode_set(byte, set)) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += ch;
        }
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) &&
            is_hex_digit(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            // Skipping both digits means decoded output is not decoded again: "%2541" becomes
            // "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace qbt::url
