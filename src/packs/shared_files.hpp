// The two files of the generated addon that carries a pack's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "packs/lua_writer.hpp"
#include "packs/pack_json.hpp"

namespace qbt::packs {

// Name of the data file inside the generated addon's folder.
inline constexpr std::string_view kSharedLuaName = "Shared.lua";

// How much of Shared.lua write_shared_lua() gathers before it passes it on:
// room for the longest text a member holds back (kLuaHeldMemberBytes and
// one piece of 64 KiB), so that holding it does not make the buffer grow.
inline constexpr std::size_t kSharedLuaBufferBytes = 256 * 1024;

// Writes the text of Shared.lua to `sink` as it is made, `buffer_bytes` at a
// time (more only while a member's text is held back, see
// write_lua_fill_functions): a header line naming the pack, its version and
// `source`; a line asking not to edit the file; then "{pack_name} = " and
// the Lua text of `value`, or, for a value too large for Lua to load as one
// function, the statements of write_lua_fill_functions(), which give the
// global the same contents. Every line ends with one line feed. A text that
// fits the buffer reaches the sink whole, after the conversion succeeded.
// Fails with the sink's first error, or else with the conversion's error
// ("pack is nested too deeply", "bad number"); the sink may then have had a
// part of the text, and is given nothing more.
Status write_shared_lua(LuaTextSink& sink, std::string_view pack_name, std::int64_t version,
                        std::string_view source, JsonValue value,
                        std::size_t buffer_bytes = kSharedLuaBufferBytes);

// The same text whole in memory. Fails with the conversion's error.
Result<std::string> build_shared_lua(std::string_view pack_name, std::int64_t version,
                                     std::string_view source, JsonValue value);

// The text of the addon's .toc file: ten lines, the seventh
// "## X-Data-Version: {version}", the last "Shared.lua".
std::string build_shared_toc(std::int64_t version);

}  // namespace qbt::packs
