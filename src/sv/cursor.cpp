#include "sv/cursor.hpp"

#include <cstring>

#include "sv/content_check.hpp"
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
// short ("-- [12]"), so a word at a time beats a call to memchr. ORs every
// byte before it into `seen`, whose high bits then tell whether any byte
// was above ASCII.
const char* find_line_feed(const char* p, const char* end, scan::Word& seen) {
    for (; end - p >= static_cast<std::ptrdiff_t>(scan::kWordBytes); p += scan::kWordBytes) {
        const scan::Word w = scan::load(p);
        if (const scan::Word marks = scan::equal_lanes(w, '\n'); marks != 0) {
            seen |= scan::before_first(w, marks);
            return p + scan::first_marked(marks);
        }
        seen |= w;
    }
    for (; p != end && *p != '\n'; ++p) seen |= static_cast<unsigned char>(*p);
    return p;
}

}  // namespace

bool Cursor::check_text(const char* from, const char* to) {
    // Texts are short: the skipping of ASCII by words pays only on long ones.
    const std::string_view text(from, static_cast<std::size_t>(to - from));
    std::optional<utf8::Invalid> bad = text.size() < 64 ? utf8::validate(text) : check_utf8(text);
    if (!bad) return true;
    bad->index += offset(from);
    bad_utf8 = bad;
    return false;
}

bool skip_comments(Cursor& c) {
    while (c.next_is('-') && c.next_is('-', 1)) {
        const char* start = c.p;
        if (c.next_is('[', 2) && c.next_is('[', 3)) {
            // Block comment: ends at the first "]]" after the four-byte opener.
            const char* close = find_closing_brackets(start + 4, c.end);
            if (close == nullptr) return c.fail("unterminated comment", start);
            c.p = close + 2;
            if (c.checks_utf8 && !c.check_text(start, c.p)) return false;
        } else {
            // Line comment: up to the line feed, which the blank loop takes.
            scan::Word seen = 0;
            c.p = find_line_feed(start + 2, c.end, seen);
            if (c.checks_utf8 && scan::high_byte_lanes(seen) != 0 && !c.check_text(start, c.p == c.end ? c.p : c.p + 1))
                return false;
        }
        c.p = skip_blank_bytes(c.p, c.end);
    }
    return true;
}

}  // namespace qbt::sv
