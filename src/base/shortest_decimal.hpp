// The shortest decimal digits that read back as a given double: the one
// routine behind every floating-point number this program writes.
#pragma once

namespace qbt {

struct ShortestDecimal {
    bool negative = false;  // also for negative zero
    // The significant digits d1 d2 ... dn, without trailing zeros; "0" alone
    // for zero.
    char digits[17] = {};
    int count = 0;
    // The decimal exponent of d1: the value is d1.d2...dn x 10^exponent.
    int exponent = 0;
};

// The shortest digits that read back as the finite `value`, the one nearest
// to it when several are as short (the same as std::to_chars gives). Values
// that some decimal of at most 15 significant digits reads back to, such as
// every number a Lua 5.1 program saves, take a fast path of a few integer
// operations; the others go through std::to_chars.
ShortestDecimal shortest_decimal(double value);

}  // namespace qbt
