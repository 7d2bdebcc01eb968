// The parser of SavedVariables files: Lua assignments of literal values to
// global names, read within fixed limits.
#pragma once

#include <cassert>
#include <string_view>
#include <utility>
#include <variant>

#include "base/byte_buffer.hpp"
#include "sv/error.hpp"
#include "sv/value.hpp"

namespace qbt::sv {

// The globals of a parsed file, or the one reason it could not be parsed.
class [[nodiscard]] SvParseResult {
public:
    SvParseResult(SvGlobals globals) : v_(std::move(globals)) {}
    SvParseResult(SvError error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    const SvGlobals& globals() const& { assert(ok()); return std::get<0>(v_); }
    SvGlobals&& globals() && { assert(ok()); return std::get<0>(std::move(v_)); }
    const SvError& error() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<SvGlobals, SvError> v_;
};

// At most this many tables nest; the outermost counts as one.
inline constexpr int kMaxTableDepth = 64;

// How many values a file of `input_size` bytes may hold: one per eight
// bytes, but at least 2,000,000 and at most 32,000,000.
std::size_t value_budget(std::size_t input_size);

// Parses the whole content of one file (at most 4 GiB). Works on bytes: the
// input need not be valid UTF-8, while every String and key in the result is.
// Nothing of the file is returned when it fails.
SvParseResult parse_saved_variables(std::string_view input);
// The same for content handed over in its buffer, whose memory the result
// keeps: the tree is built in the part of it already read, so that a large
// file needs few fresh pages besides its own.
SvParseResult parse_saved_variables(ByteBuffer content);

// Parses the content of a SavedVariables file as the overload above does,
// and checks in the same pass that the content is valid UTF-8 as a whole.
// The check comes first wherever the bad bytes lie, also after a parse
// error: a content with an ill-formed sequence fails with
// SvError::encoding() of the first one; otherwise this is the parse result.
SvParseResult parse_saved_content(ByteBuffer content);

}  // namespace qbt::sv
