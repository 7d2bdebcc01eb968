#include "url/uts46_updates.hpp"

#include "base/utf8.hpp"

namespace qbt::url {
namespace {

// A range of code points and what each becomes: nothing when `to` is 0, else
// `to` plus the code point's distance from `first`.
struct Update {
    char32_t first;
    char32_t last;
    char32_t to;
};

// Every code point assigned in Unicode 15.0 that ICU 72 disallows (or, for
// U+1E9E, maps to "ss") and that the UTS #46 mapping table of Unicode 15.1
// and later maps or ignores. Found by comparing ICU 72's mapping of each code
// point with the 17.0 table. Not listed: U+1806, which became valid; a mapping
// done before ICU cannot make ICU accept it.
constexpr Update updates[] = {
    {0x04C0, 0x04C0, 0x04CF},    // CYRILLIC LETTER PALOCHKA
    {0x10A0, 0x10C5, 0x2D00},    // GEORGIAN CAPITAL LETTER AN..HOE
    {0x115F, 0x1160, 0},         // HANGUL CHOSEONG FILLER, JUNGSEONG FILLER
    {0x17B4, 0x17B5, 0},         // KHMER VOWEL INHERENT AQ, AA
    {0x180E, 0x180E, 0},         // MONGOLIAN VOWEL SEPARATOR
    {0x1E9E, 0x1E9E, 0x00DF},    // LATIN CAPITAL LETTER SHARP S
    {0x2061, 0x2063, 0},         // FUNCTION APPLICATION..INVISIBLE SEPARATOR
    {0x206A, 0x206F, 0},         // INHIBIT SYMMETRIC SWAPPING..NOMINAL DIGIT SHAPES
    {0x2132, 0x2132, 0x214E},    // TURNED CAPITAL F
    {0x2183, 0x2183, 0x2184},    // ROMAN NUMERAL REVERSED ONE HUNDRED
    {0x3164, 0x3164, 0},         // HANGUL FILLER
    {0xFFA0, 0xFFA0, 0},         // HALFWIDTH HANGUL FILLER
    {0x1D173, 0x1D17A, 0},       // MUSICAL SYMBOL BEGIN BEAM..END PHRASE
    {0x2F868, 0x2F868, 0x36FC},  // CJK COMPATIBILITY IDEOGRAPHs
    {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB},
    {0x2F95F, 0x2F95F, 0x7AEE},
    {0x2F9BF, 0x2F9BF, 0x45D7},
};

const Update* find_update(char32_t cp) {
    for (const auto& update : updates)
        if (cp >= update.first && cp <= update.last) return &update;
    return nullptr;
}

}  // namespace

std::string apply_uts46_updates(std::string_view domain) {
    std::string out;
    out.reserve(domain.size());
    std::size_t pos = 0;
    while (pos < domain.size()) {
        std::size_t start = pos;
        char32_t cp = utf8::decode_next(domain, pos);
        const Update* update = find_update(cp);
        if (!update) {
            out.append(domain.substr(start, pos - start));
        } else if (update->to != 0) {
            utf8::append_code_point(out, update->to + (cp - update->first));
        }
    }
    return out;
}

}  // namespace qbt::url
