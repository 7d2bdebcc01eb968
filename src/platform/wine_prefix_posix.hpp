// The Wine prefix: the folder where Wine keeps the drives and the registry
// that Windows programs run under it see.
#pragma once

#include <filesystem>

namespace qbt::platform {

// $WINEPREFIX when set and absolute, else $HOME/.wine when HOME is set and
// absolute; empty when neither is usable.
std::filesystem::path wine_prefix();

}  // namespace qbt::platform
