// Writes a pack's JSON value as the text of one Lua expression: the same
// value always gives the same bytes, and only printable ASCII and the line
// feeds of objects are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "packs/lua_cost.hpp"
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

// Where a LuaTextWriter that streams passes its text on: in order, a
// buffer at a time.
class LuaTextSink {
public:
    virtual ~LuaTextSink() = default;
    // Takes the next bytes of the text. After an error the writer passes
    // nothing more on.
    virtual Status write(std::string_view bytes) = 0;
};

// What LuaTextWriter::counted_value() came to.
struct CountedValue {
    // Whether the value's text was written whole; if not, the walk stopped
    // at a limit and the text written so far is to be cut back.
    bool whole = false;
    // Written whole: the value's cost, the same as measure_lua_cost() gives
    // within its limit. Stopped: what was counted until then, no more than
    // the whole value's.
    LuaCost cost;
};

namespace detail {
class LuaOut;
}

// Writes many pieces of Lua text, either appended to one string or streamed
// to a sink through a buffer of bounded size. A text can be held back from
// the sink (hold()) while it is not yet known to stay, and then cut back.
// For writing a text in many pieces, which the functions above would each
// grow and cut back.
class LuaTextWriter {
public:
    // Appends to `text`. While the writer lives it owns the string's end,
    // grown ahead of the writing in steps, so everything appended meanwhile
    // goes through it; the string holds exactly what was written once the
    // writer is gone.
    explicit LuaTextWriter(std::string& text);
    // Passes the text to `sink` whenever `buffer_bytes` of it are waiting
    // (64 KiB at least; long strings and lists are written in pieces of at
    // most that), and the rest on finish(). The buffer grows past its size
    // only while more text than fits is held back.
    LuaTextWriter(LuaTextSink& sink, std::size_t buffer_bytes);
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

    // Writes the Lua text of `value` as value() does while counting its cost.
    // Stops at a member or element, at any depth, once more than
    // `constant_limit` constants have been counted or the value's text has
    // passed `byte_limit` bytes (by no more than one piece of at most 64 KiB),
    // and before a string or list whose text would take more than 64 KiB.
    // Fails with the conversion's errors.
    Result<CountedValue> counted_value(JsonValue value, int depth, std::uint64_t constant_limit,
                                       std::size_t byte_limit);

    // Bytes written so far, passed on or not.
    std::uint64_t position() const;
    // Keeps the text from here on out of the sink until release(), so that
    // it can be cut back; returns the position of here. One hold at a time.
    std::uint64_t hold();
    // Drops the text written since `mark`, a position inside the text held.
    void cut_back(std::uint64_t mark);
    // The text written since `mark`, a position inside the text held; valid
    // until the next write.
    std::string_view text_since(std::uint64_t mark) const;
    // Lets the held text go on to the sink.
    void release();

    // Streaming: the first error of the sink, or success. Once a write has
    // failed, the rest of the text is thrown away.
    const Status& sink_status() const;
    // Streaming: passes the text still waiting to the sink; returns
    // sink_status().
    Status finish();

private:
    std::unique_ptr<detail::LuaOut> out_;
};

// Appends the shortest decimal digits that read back as `value` (finite),
// written positionally: 1e21 is "1" and 21 zeros, 5e-324 is "0." 323 zeros
// and "5", -0.0 is "-0", 2.5 is "2.5".
void write_positional_double(std::string& buffer, double value);

}  // namespace qbt::packs
