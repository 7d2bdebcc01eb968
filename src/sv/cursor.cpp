#include "sv/cursor.hpp"

#include <cstring>

namespace qbt::sv {
namespace {

constexpr std::size_t kMaxName = 256;

}  // namespace

bool skip_blanks_slow(Cursor& c) {
    const std::string_view in = c.input;
    for (;;) {
        // Indentation runs are long in the game's layout: a plain pointer loop.
        const char* p = in.data() + c.pos;
        const char* end = in.data() + in.size();
        while (p != end && is_blank(static_cast<unsigned char>(*p))) ++p;
        c.pos = static_cast<std::size_t>(p - in.data());
        if (!(c.next_is('-') && c.next_is('-', 1))) return true;
        std::size_t start = c.pos;
        if (c.next_is('[', 2) && c.next_is('[', 3)) {
            // Block comment: ends at the first "]]" after the four-byte opener.
            std::size_t i = start + 4;
            for (;;) {
                const void* hit = i < in.size() ? std::memchr(in.data() + i, ']', in.size() - i) : nullptr;
                if (hit == nullptr) return c.fail("unterminated comment", start);
                i = static_cast<std::size_t>(static_cast<const char*>(hit) - in.data());
                if (i + 1 < in.size() && in[i + 1] == ']') break;
                ++i;
            }
            c.pos = i + 2;
        } else {
            // Line comment: up to the line feed, which the blank loop takes.
            const void* lf = std::memchr(in.data() + start + 2, '\n', in.size() - start - 2);
            c.pos = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - in.data())
                                  : in.size();
        }
    }
}

std::string_view read_name(Cursor& c) {
    if (c.at_end() || !is_name_start(c.current())) return {};
    std::size_t start = c.pos;
    ++c.pos;
    while (!c.at_end() && is_name_char(c.current()) && c.pos - start < kMaxName) ++c.pos;
    return c.input.substr(start, c.pos - start);
}

}  // namespace qbt::sv
