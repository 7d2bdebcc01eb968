// Writes a pack's JSON value as the text of one Lua expression: the same
// value always gives the same bytes, and only printable ASCII and the line
// feeds of objects are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "packs/pack_json.hpp"

namespace qbt::packs {

// Deepest value the conversion writes; the pack itself has depth 0.
inline constexpr int kMaxLuaDepth = 8;

// Appends the Lua text of `value`, found at `depth`, to `buffer`. Fails with
// "pack is nested too deeply" for a value deeper than 8 (or a `too_deep`
// marker) and with "bad number" for a number that is not finite; `buffer`
// then holds a partial text that the caller throws away.
//   null -> nil; booleans -> true / false;
//   integers -> decimal; unsigned integers from 2^63 up -> as the nearest double;
//   doubles -> the shortest digits that read back as the same double, written
//     without exponent ("-0" for negative zero, "1" for 1.0);
//   strings -> write_lua_string;
//   arrays -> "{" elements joined by "," "}" on one line;
//   objects -> "{\n", then per member in name order its key and value and ",\n", then "}".
//     A name that is the canonical decimal text of a signed 64-bit integer is
//     written "[n]=", any other "[" string literal "]=".
Status write_lua_value(std::string& buffer, JsonValue value, int depth);

// Appends a Lua string literal of `bytes`: quotation marks around them, '"'
// and '\' escaped with a backslash, every byte outside 0x20-0x7E as a
// backslash and three decimal digits ("\010" for a line feed).
void write_lua_string(std::string& buffer, std::string_view bytes);

// Appends the key of an object member as a table index: "[n]" for a name
// that is the canonical decimal text of a signed 64-bit integer, otherwise
// "[" and its string literal "]" (the object form without its "=").
void write_lua_key(std::string& buffer, std::string_view name);

namespace detail {
class LuaOut;
}

// Appends many pieces of Lua text to one string. While it lives it owns the
// string's end, grown ahead of the writing in steps, so everything appended
// meanwhile goes through it; the string holds exactly what was written once
// it is gone. For writing a text in many pieces, which the functions above
// would each grow and cut back.
class LuaTextWriter {
public:
    explicit LuaTextWriter(std::string& text);
    ~LuaTextWriter();
    LuaTextWriter(const LuaTextWriter&) = delete;
    LuaTextWriter& operator=(const LuaTextWriter&) = delete;

    // The bytes as they are.
    void raw(std::string_view bytes);
    // A member name as write_lua_key() writes it.
    void key(std::string_view name);
    // "[i]".
    void index(std::uint64_t i);
    // write_lua_value().
    Status value(JsonValue value, int depth);

private:
    std::unique_ptr<detail::LuaOut> out_;
};

// Appends the shortest decimal digits that read back as `value` (finite),
// written positionally: 1e21 is "1" and 21 zeros, 5e-324 is "0." 323 zeros
// and "5", -0.0 is "-0", 2.5 is "2.5".
void write_positional_double(std::string& buffer, double value);

}  // namespace qbt::packs
