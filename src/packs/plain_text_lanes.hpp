// The word test that the pack reader and the Lua writer share: which bytes
// of eight are not plain text. The reader stops there inside a JSON string,
// the writer to escape the byte in a Lua string.
#pragma once

#include "base/word_scan.hpp"

namespace qbt::packs {

// Lanes holding a byte that is not plain text (printable ASCII other than
// '"' and '\\', see JsonValue::is_plain_text): a quotation mark, a
// backslash, a byte below 0x20, 0x7F or one from 0x80. Every lane exact:
// with the top bits cleared, adding to a lane cannot carry out of it, and
// the sums set the top bit exactly for the low seven bits at or above 0x20
// (+0x60), at 0x7F (+0x01), and not zero (+0x7F, after XOR with '"' or
// '\\').
constexpr word_scan::Word non_plain_lanes(word_scan::Word w) {
    using namespace word_scan;
    const Word low = w & ~kHighBits;
    const Word printable = low + repeat(0x60);
    const Word del = low + kOnes;
    const Word not_quote = (low ^ repeat('"')) + repeat(0x7F);
    const Word not_backslash = (low ^ repeat('\\')) + repeat(0x7F);
    return (w | del | ~(printable & not_quote & not_backslash)) & kHighBits;
}

}  // namespace qbt::packs
