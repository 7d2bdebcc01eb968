// The two ways the sharing code reads a parsed tree. Neither ever fails.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sv/value.hpp"

namespace qbt::sv {

// The value at the Str key `name` (exact bytes) when `value` is a table that
// has it; nothing otherwise (also when only an Int key spells the name).
std::optional<SvValue> get_field(SvValue value, std::string_view name);

// get_field() for several names in one pass over the table: found[i] is
// get_field(value, names[i]). `names` must be in ascending byte order and
// `found` as long as `names`. For records read by the thousand, where one
// walk along the sorted entries beats a search per name.
void get_fields(SvValue value, std::span<const std::string_view> names, std::span<std::optional<SvValue>> found);

// The values at the Int keys 1, 2, 3, ... up to the first missing one, when
// `value` is a table; other keys are ignored. Empty for any other kind.
std::vector<SvValue> list_items(SvValue value);

}  // namespace qbt::sv
