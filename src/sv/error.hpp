// Why a SavedVariables file could not be parsed.
#pragma once

#include <cstddef>
#include <string>

namespace qbt::sv {

struct SvError {
    std::string message;    // one of the parser's fixed messages
    std::size_t offset = 0; // byte offset into the input, from 0

    // "{message} (at byte {offset})".
    std::string display() const { return message + " (at byte " + std::to_string(offset) + ")"; }

    friend bool operator==(const SvError&, const SvError&) = default;
};

}  // namespace qbt::sv
