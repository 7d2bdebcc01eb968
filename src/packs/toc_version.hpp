// Reading back the data version that a generated .toc file records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qbt::packs {

// The version on the first line that, with Unicode white space trimmed from
// both ends, begins with "## X-Data-Version:"; lines split at line feeds, a
// carriage return before one dropped. The rest of that line, trimmed, must
// be an optional "+" or "-" and decimal digits fitting a signed 64-bit
// integer. Nothing when `toc` is not valid UTF-8, no line has the prefix, or
// the first one that has it holds anything else.
std::optional<std::int64_t> read_toc_version(std::string_view toc);

}  // namespace qbt::packs
