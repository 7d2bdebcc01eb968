// A plain text form of a parsed file, one line per global, that a Lua script
// can print too; tests compare the two.
//
//   line:   NAME "=" VALUE LF
//   VALUE:  nil | true | false | number as C's "%.17g" | string | table
//   string: '"' bytes '"' with "\\" and "\"" escaped, bytes 0x20-0x7E as
//           they are and every other byte as "\" and three decimal digits
//   table:  "{" ["[" KEY "]=" VALUE {"," "[" KEY "]=" VALUE}] "}" in key order,
//           KEY an integer in decimal or a string as above
#pragma once

#include <cstddef>
#include <string>

#include "sv/value.hpp"

namespace qbt::sv {

void dump_value(std::string& out, SvValue value);
std::string dump_globals(const SvGlobals& globals);

// Values in the tree: one per global and one per table entry, nested ones included.
std::size_t count_values(const SvGlobals& globals);

}  // namespace qbt::sv
