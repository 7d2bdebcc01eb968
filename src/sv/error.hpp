// Why a SavedVariables file could not be parsed.
#pragma once

#include <cstddef>
#include <string>

#include "base/utf8.hpp"

namespace qbt::sv {

struct SvError {
    std::string message;    // one of the parser's fixed messages, or the UTF-8 check's
    std::size_t offset = 0; // byte offset into the input, from 0
    bool bad_encoding = false;  // the content is not valid UTF-8 at `offset`

    // The content's first ill-formed UTF-8 sequence, which comes before any
    // parse error wherever it lies.
    static SvError encoding(const utf8::Invalid& bad) { return {bad.message(), bad.index, true}; }

    // "{message} (at byte {offset})" for a parse error; the UTF-8 message,
    // which names its own place, for bad encoding.
    std::string display() const {
        return bad_encoding ? message : message + " (at byte " + std::to_string(offset) + ")";
    }

    friend bool operator==(const SvError&, const SvError&) = default;
};

}  // namespace qbt::sv
