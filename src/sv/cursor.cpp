#include "sv/cursor.hpp"

#include <cstring>

#include "sv/scan.hpp"

namespace qbt::sv {
namespace {

// The first "]]" that starts at or after `from`, or nullptr.
const char* find_closing_brackets(const char* from, const char* end) {
    while (from < end) {
        const void* hit = std::memchr(from, ']', static_cast<std::size_t>(end - from));
        if (hit == nullptr) return nullptr;
        const char* bracket = static_cast<const char*>(hit);
        if (end - bracket >= 2 && bracket[1] == ']') return bracket;
        from = bracket + 1;
    }
    return nullptr;
}

// The first line feed from `p` on, or `end`. The game's line comments are
// short ("-- [12]"), so a word at a time beats a call to memchr.
const char* find_line_feed(const char* p, const char* end) {
    for (; end - p >= static_cast<std::ptrdiff_t>(scan::kWordBytes); p += scan::kWordBytes)
        if (const scan::Word marks = scan::first_equal(scan::load(p), '\n'); marks != 0)
            return p + scan::first_index(marks);
    while (p != end && *p != '\n') ++p;
    return p;
}

}  // namespace

bool skip_comments(Cursor& c) {
    while (c.next_is('-') && c.next_is('-', 1)) {
        const char* start = c.p;
        if (c.next_is('[', 2) && c.next_is('[', 3)) {
            // Block comment: ends at the first "]]" after the four-byte opener.
            const char* close = find_closing_brackets(start + 4, c.end);
            if (close == nullptr) return c.fail("unterminated comment", start);
            c.p = close + 2;
        } else {
            // Line comment: up to the line feed, which the blank loop takes.
            c.p = find_line_feed(start + 2, c.end);
        }
        c.p = skip_blank_bytes(c.p, c.end);
    }
    return true;
}

}  // namespace qbt::sv
