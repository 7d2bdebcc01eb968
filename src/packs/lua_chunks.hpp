// The layout of Shared.lua for a pack too large for one Lua function: the
// global starts as an empty table, and functions of bounded size fill it,
// each with a share of the members, so that every function stays within
// the constants and registers that Lua 5.1 and LuaJIT allow.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.hpp"
#include "packs/lua_writer.hpp"
#include "packs/pack_json.hpp"

namespace qbt::packs {

// Whether the Lua text of `value`, written whole after "{global} = ", fits
// in one Lua function: its distinct constants (one more for the global's
// name) within kLuaConstantBudget and its registers within
// kLuaRegisterBudget. A value of more than four times the budget in
// constants, counted without sharing, is taken not to fit.
bool fits_one_lua_function(JsonValue value);

// The most text of one member that is written before its place is known.
inline constexpr std::size_t kLuaHeldMemberBytes = 128 * 1024;

// Writes statements that make the global `global` hold the value of
// `table` (the pack: an array or an object, at depth 0):
//
//   {global} = {};
//   (function(t)
//   t["name"]=<the member's Lua text, as write_lua_value writes it>
//   t["big"]={}
//   do local t1=t["big"]
//   do local s={<elements 1 to k>}
//   for i=1,k do t1[i]=s[i] end end
//   end
//   end)({global});
//   (function(t)
//   do local s={<elements k+1 to m>}
//   for i=1,m-k do t[k+i]=s[i] end end
//   end)({global}["big"]);
//
// Members, and chunks of a list's elements, go into a function while its
// constants fit kLuaConstantBudget; a member too large for one function, or
// whose text would take more than kLuaRegisterBudget registers, becomes an
// empty table filled the same way. The keys are those of the whole text
// ("[n]" for integer names); null members are left out, as Lua keeps no
// nil.
//
// A member is written once while its cost is counted; only a member that
// turns out too large for the place it was written in is cut back and laid
// out again. That text is held back from the writer's sink until its place
// is settled, up to kLuaHeldMemberBytes: a member whose text passes that is
// cut back, measured, and then written or split as the measure decides.
//
// Fails with the conversion's errors, or with the writer's sink_status()
// once that has failed; the text is then partial.
Status write_lua_fill_functions(LuaTextWriter& out, std::string_view global, JsonValue table);

}  // namespace qbt::packs
