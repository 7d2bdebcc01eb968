/*
 * Walks each global's value tree depth first and appends its text to one shared string; a second
 * walk of the same shape only counts values. Both recurse into nested tables, so stack use grows
 * with nesting depth.
 */
#include "sv/dump.hpp"

#include <cstdio>

namespace qbt::sv {
namespace {

void dump_string(std::string& out, std::string_view s) {
    out += '"';
    // Unsigned, so byte 0xE9 prints as 233, not as a negative number.
    for (unsigned char b : s) {
        if (b == '\\' || b == '"') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b >= 0x20 && b <= 0x7E) {
            out += static_cast<char>(b);
        } else {
            // Holds the backslash, three digits and the terminator. Zero padding keeps a following
            // digit apart: byte 1 then "2" gives \0012.
            char code[5];
            std::snprintf(code, sizeof code, "\\%03u", b);
            out += code;
        }
    }
    out += '"';
}

// A table counts itself too, so {1,{2}} gives 4.
std::size_t count_in(SvValue v) {
    std::size_t n = 1;
    if (v.is_table())
        for (const SvEntry& e : v.as_table()) n += e.value.is_table() ? count_in(e.value) : 1;
    return n;
}

}  // namespace

void dump_value(std::string& out, SvValue value) {
    switch (value.kind()) {
        case SvKind::Nil: out += "nil"; return;
        case SvKind::Bool: out += value.as_bool() ? "true" : "false"; return;
        case SvKind::Number: {
            char text[32];
            // Seventeen significant digits keep different finite doubles distinct.
            std::snprintf(text, sizeof text, "%.17g", value.as_number());
            out += text;
            return;
        }
        case SvKind::String: dump_string(out, value.as_string()); return;
        case SvKind::Table: break;
    }
    out += '{';
    bool first = true;
    for (const SvEntry& e : value.as_table()) {
        if (!first) out += ',';
        first = false;
        out += '[';
        if (e.key.is_int()) out += std::to_string(e.key.as_int());
        else dump_string(out, e.key.as_str());
        out += "]=";
        dump_value(out, e.value);
    }
    out += '}';
}

std::string dump_globals(const SvGlobals& globals) {
    std::string out;
    for (const SvEntry& g : globals) {
        // Global names go out bare, while string keys inside tables are quoted.
        out += g.key.as_str();
        out += '=';
        dump_value(out, g.value);
        out += '\n';
    }
    return out;
}

std::size_t count_values(const SvGlobals& globals) {
    std::size_t n = 0;
    for (const SvEntry& g : globals) n += count_in(g.value);
    return n;
}

}  // namespace qbt::sv
