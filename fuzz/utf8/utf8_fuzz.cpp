// libFuzzer target for the UTF-8 helpers, against a plain decoder written
// here from RFC 3629: a lead byte gives the sequence's length, each further
// byte must be 10xxxxxx, and the value must be neither overlong, nor a
// surrogate, nor above U+10FFFF. Checks: validity and the first ill-formed
// sequence (where it starts, its maximal subpart, whether the end cut it
// off); sequence_length() at every offset; the code points decode_next()
// reads; put_code_point() and append_code_point() writing each one back to
// the same bytes; append_lossy(); has_control_character(). The input's
// first four bytes also make a code point of their own to write and read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::size_t at) {
    std::fprintf(stderr, "utf8_fuzz: %s at offset %zu\ninput bytes:", what, at);
    for (unsigned char c : input) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// --- The reference ---

// The length a lead byte announces (1 to 4), or 0 for a byte that leads
// nothing: a continuation byte 10xxxxxx, or 11111xxx.
std::size_t announced_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 0;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The smallest value each length may carry; anything below is overlong.
char32_t smallest_of(std::size_t length) {
    return length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
}

bool is_scalar_value(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// The bits of `count` bytes starting at `p`, the lead byte's payload first;
// missing bytes count as continuation bytes carrying `fill` (0 or 0x3F).
char32_t value_of(const unsigned char* p, std::size_t count, std::size_t length, unsigned fill) {
    const unsigned lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = p[0] & lead_bits[length];
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (k < count ? (p[k] & 0x3F) : fill);
    return cp;
}

// Whether the `count` bytes at `p` (count at least 1) begin some well-formed
// sequence. The values their completions can carry form one range, from all
// missing bits clear to all set; the bytes begin a sequence when that range
// holds a scalar value that is not overlong.
bool begins_sequence(const unsigned char* p, std::size_t count) {
    std::size_t length = announced_length(p[0]);
    if (length == 0 || count > length) return false;
    for (std::size_t k = 1; k < count; ++k)
        if (!is_continuation(p[k])) return false;
    char32_t low = std::max(value_of(p, count, length, 0), smallest_of(length));
    char32_t high = std::min<char32_t>(value_of(p, count, length, 0x3F), 0x10FFFF);
    if (low > high) return false;
    return !(low >= 0xD800 && high <= 0xDFFF);  // not only surrogates
}

struct Decoded {
    bool ok = false;
    std::size_t length = 0;  // of the sequence, or of the maximal subpart
    bool cut_off = false;    // a sequence's beginning that the end interrupted
    char32_t cp = 0;
};

// The sequence at `i` of `s`.
Decoded decode_at(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const std::size_t left = s.size() - i;
    std::size_t length = announced_length(p[0]);
    if (length != 0 && length <= left && begins_sequence(p, length)) {
        char32_t cp = value_of(p, length, length, 0);
        if (cp < smallest_of(length) || !is_scalar_value(cp)) fail("reference: a complete sequence is no value", s, i);
        return {true, length, false, cp};
    }
    // The longest beginning of a sequence here, at least one byte.
    std::size_t subpart = 1;
    while (subpart < left && subpart < 3 && begins_sequence(p, subpart + 1)) ++subpart;
    bool cut_off = length != 0 && subpart == left && left < length && begins_sequence(p, left);
    return {false, subpart, cut_off, 0};
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void check_code_point(char32_t cp, std::string_view bytes, std::string_view input, std::size_t at) {
    char out[4];
    if (std::string_view(out, qbt::utf8::put_code_point(out, cp) - out) != bytes)
        fail("put_code_point() writes other bytes", input, at);
    std::string appended = "x";
    qbt::utf8::append_code_point(appended, cp);
    if (appended.substr(1) != bytes) fail("append_code_point() writes other bytes", input, at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // sequence_length() at every offset, also inside a sequence.
    for (std::size_t i = 0; i < size; ++i) {
        Decoded d = decode_at(input, i);
        if (qbt::utf8::sequence_length(input, i) != (d.ok ? d.length : 0))
            fail("sequence_length() disagrees", input, i);
    }

    // The walk from the start: code points, the first ill-formed sequence,
    // and the lossy copy.
    std::optional<qbt::utf8::Invalid> first_bad;
    std::string lossy;
    std::u32string code_points;
    for (std::size_t i = 0; i < size;) {
        Decoded d = decode_at(input, i);
        if (d.ok) {
            std::size_t pos = i;
            if (!first_bad) {
                // decode_next() is for well-formed text only: the valid part so far.
                if (qbt::utf8::decode_next(input.substr(0, i + d.length), pos) != d.cp || pos != i + d.length)
                    fail("decode_next() reads another code point", input, i);
            }
            check_code_point(d.cp, input.substr(i, d.length), input, i);
            lossy.append(input.substr(i, d.length));
            code_points += d.cp;
        } else {
            if (!first_bad) first_bad = qbt::utf8::Invalid{i, d.cut_off ? 0 : d.length};
            lossy += "\xEF\xBF\xBD";
        }
        i += d.length;
    }

    const std::optional<qbt::utf8::Invalid> bad = qbt::utf8::validate(input);
    if (bad.has_value() != first_bad.has_value()) fail("validate() disagrees on validity", input, 0);
    if (bad && (bad->index != first_bad->index || bad->length != first_bad->length))
        fail("validate() reports another first ill-formed sequence", input, bad->index);
    if (qbt::utf8::is_valid(input) != !first_bad) fail("is_valid() disagrees", input, 0);

    std::string theirs = "x";
    qbt::utf8::append_lossy(theirs, input);
    if (theirs.substr(1) != lossy) fail("append_lossy() disagrees", input, 0);

    if (!first_bad) {
        bool control = false;
        for (char32_t cp : code_points) control = control || is_control(cp);
        if (qbt::utf8::has_control_character(input) != control) fail("has_control_character() disagrees", input, 0);
    }

    // A scalar value from the first four bytes, written and read back.
    if (size >= 4) {
        char32_t cp = (static_cast<char32_t>(data[0]) << 24 | static_cast<char32_t>(data[1]) << 16 |
                       static_cast<char32_t>(data[2]) << 8 | data[3]) % 0x110000;
        if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
        char out[4];
        std::string_view written(out, qbt::utf8::put_code_point(out, cp) - out);
        Decoded d = decode_at(written, 0);
        if (!d.ok || d.length != written.size() || d.cp != cp)
            fail("put_code_point() writes no such sequence", input, 0);
        std::size_t pos = 0;
        if (qbt::utf8::decode_next(written, pos) != cp || pos != written.size())
            fail("decode_next() misreads what put_code_point() wrote", input, 0);
    }
    return 0;
}
