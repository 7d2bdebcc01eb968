#include "sv/content_check.hpp"

#include "base/word_scan.hpp"

namespace qbt::sv {
namespace {

using word_scan::high_byte_lanes;
using word_scan::load;

// Whether any of the eight bytes from `i` on is above ASCII.
bool has_high_byte(std::string_view s, std::size_t i) { return high_byte_lanes(load(s.data() + i)) != 0; }

// The first step of eight bytes from `i` on that holds a byte above ASCII,
// or the first with fewer than eight bytes left. The game's files are almost
// all ASCII: runs are skipped 64 bytes at a time (eight words ORed
// together), then a word at a time.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
    const char* p = s.data();
    for (; i + 64 <= s.size(); i += 64) {
        const word_scan::Word any = load(p + i) | load(p + i + 8) | load(p + i + 16) | load(p + i + 24) |
                                    load(p + i + 32) | load(p + i + 40) | load(p + i + 48) | load(p + i + 56);
        if (high_byte_lanes(any) != 0) break;
    }
    while (i + 8 <= s.size() && !has_high_byte(s, i)) i += 8;
    return i;
}

}  // namespace

// Only the stretches between ASCII words are validated; an ASCII byte never
// continues a sequence, so they can be checked one by one.
std::optional<utf8::Invalid> check_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        i = skip_ascii(s, i);
        std::size_t end = i;
        while (end + 8 <= s.size() && has_high_byte(s, end)) end += 8;
        if (end + 8 > s.size()) end = s.size();
        if (auto bad = utf8::validate(s.substr(i, end - i))) {
            // Cut off by the stretch's end is not cut off by the text's.
            if (bad->length == 0 && end < s.size()) bad = utf8::validate(s.substr(i));
            bad->index += i;
            return bad;
        }
        i = end;
    }
    return std::nullopt;
}

}  // namespace qbt::sv
