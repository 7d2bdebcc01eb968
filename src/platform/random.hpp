// The operating system's cryptographic random source.
#pragma once

#include <cstddef>
#include <span>

#include "base/result.hpp"

namespace qbt::platform {

// Fills `out` with cryptographically strong random bytes.
Status fill_random(std::span<std::byte> out);

}  // namespace qbt::platform
