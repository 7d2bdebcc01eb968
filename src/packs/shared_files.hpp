// The two files of the generated addon that carries a pack's data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "packs/pack_json.hpp"

namespace qbt::packs {

// Name of the data file inside the generated addon's folder.
inline constexpr std::string_view kSharedLuaName = "Shared.lua";

// The text of Shared.lua: a header line naming the pack, its version and
// `source`; a line asking not to edit the file; then "{pack_name} = " and the
// Lua text of `value`, or, for a value too large for Lua to load as one
// function, the statements of write_lua_fill_functions(), which give the
// global the same contents. Every line ends with one line feed. Fails with
// the conversion's error ("pack is nested too deeply", "bad number").
Result<std::string> build_shared_lua(std::string_view pack_name, std::int64_t version,
                                     std::string_view source, JsonValue value);

// The text of the addon's .toc file: ten lines, the seventh
// "## X-Data-Version: {version}", the last "Shared.lua".
std::string build_shared_toc(std::int64_t version);

}  // namespace qbt::packs
