// The two literals with a syntax of their own: quoted strings and numbers.
#pragma once

#include <string>
#include <string_view>

#include "sv/cursor.hpp"

namespace qbt::sv {

// Reads a string whose opening quote is at the cursor and leaves the cursor
// past its closing quote. `text` receives the content after escapes as valid
// UTF-8 (each maximal ill-formed subpart replaced by U+FFFD); it points into
// the input or into `buffer`. Fails with "unterminated string", "newline in
// string" or "bad escape".
bool read_string(Cursor& c, std::string& buffer, std::string_view& text);

// Reads a number (a leading "-" included, no "+") at the cursor into `value`,
// always finite. Fails with "bad number" at the number's first byte.
bool read_number(Cursor& c, double& value);

}  // namespace qbt::sv
