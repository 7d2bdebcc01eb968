// What the Lua text of a pack value asks of the Lua compiler that loads it.
// A function of Lua 5.1 holds at most 262,143 constants; one of LuaJIT at
// most 65,536 strings and table templates and 65,536 numbers; all three
// stop at about 250 registers. Shared.lua must stay inside all of them.
#pragma once

#include <cstdint>
#include <string_view>

#include "packs/pack_json.hpp"

namespace qbt::packs {

// The most constants the writer lets one Lua function hold, by any of the
// counts below: far enough under LuaJIT's 65,536 that the few constants a
// function adds of its own never tip it over.
inline constexpr std::uint64_t kLuaConstantBudget = 60'000;
// The most registers one value's text may take to build (Lua stops at 250;
// the variables and the key of an assignment take a few more).
inline constexpr int kLuaRegisterBudget = 200;

// A table constructor stores its list items every 50, so at most 49 wait in
// registers while the next item is built.
inline constexpr int kLuaListItemsPerStore = 50;

struct LuaCost {
    // An upper bound of the constants the value's text adds to a function:
    // one per scalar, per member name and per table (LuaJIT keeps a template
    // per table constructor), none shared.
    std::uint64_t constants = 0;
    // Registers Lua 5.1 takes to build the value: a table constructor holds
    // up to 49 list items in registers before it stores them, plus what the
    // item being built takes; a member takes its key and its value.
    int registers = 0;
};

// The cost of the Lua text of `value` (as write_lua_value writes it). Stops
// once the constants pass `constant_limit`: the cost returned then has more
// constants than the limit, and its registers count only what was seen.
LuaCost measure_lua_cost(JsonValue value, std::uint64_t constant_limit);

// The elements of the text of a packed array (JsonValue::simple_elements_text):
// integers and plain strings separated by commas alone.
std::uint64_t count_packed_elements(std::string_view text);

// The constants of the Lua text of `value` as a compiler that shares equal
// ones counts them: distinct strings (names and values), distinct numbers
// (by their JSON text, which can only count too many), true, false and nil
// once each, and one per table. Stops counting past `limit` and then
// returns a number above it.
std::uint64_t count_distinct_lua_constants(JsonValue value, std::uint64_t limit);

}  // namespace qbt::packs
