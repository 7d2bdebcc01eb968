// The two ways the sharing code reads a parsed tree. Neither ever fails.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sv/value.hpp"

namespace qbt::sv {

// The value at the Str key `name` (exact bytes) when `value` is a table that
// has it; nothing otherwise (also when only an Int key spells the name).
std::optional<SvValue> get_field(SvValue value, std::string_view name);

// The values at the Int keys 1, 2, 3, ... up to the first missing one, when
// `value` is a table; other keys are ignored. Empty for any other kind.
std::vector<SvValue> list_items(SvValue value);

}  // namespace qbt::sv
