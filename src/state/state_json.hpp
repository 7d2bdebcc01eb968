// The JSON text of the state file, both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/companion_state.hpp"

namespace qbt::state {

// The compact JSON object for `state`: members client, packs, walks, timings,
// notes in this order, all five always present; map members in key order; a
// pack as [etag, version]; no whitespace and no line break at the end.
std::string state_to_json(const CompanionState& state);

// Reads a state file's text. Returns nothing when the text is not exactly one
// JSON object in valid UTF-8 (whitespace around it allowed), a top-level
// member name occurs twice, a known member has the wrong type, an integer
// has a fraction or exponent or lies outside the signed 64-bit range, or a
// pack is not [string, integer]. Unknown members are skipped whatever their
// value; a repeated key inside one of the maps keeps its last value; missing
// members stay empty. `client` is taken as it is, without checking.
std::optional<CompanionState> state_from_json(std::string_view text);

}  // namespace qbt::state
