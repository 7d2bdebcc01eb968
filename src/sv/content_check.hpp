// The UTF-8 check of a SavedVariables file's content, quick on the ASCII
// text that such files nearly consist of.
#pragma once

#include <optional>
#include <string_view>

#include "base/utf8.hpp"

namespace qbt::sv {

// What utf8::validate() says of `bytes`: nothing when they are well-formed
// UTF-8, else their first ill-formed sequence. Runs of ASCII are skipped
// 64 bytes at a time.
std::optional<utf8::Invalid> check_utf8(std::string_view bytes);

}  // namespace qbt::sv
