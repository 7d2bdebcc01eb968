// Corrections to the UTS #46 mapping data of older ICU releases.
#pragma once

#include <string>
#include <string_view>

namespace qbt::url {

// `domain` (well-formed UTF-8) with the code points whose UTS #46 mapping
// changed after Unicode 15.0 replaced as the newer mapping table says: removed
// where they became "ignored", replaced where they became "mapped". ICU 72
// carries the Unicode 15.0 table and would reject or mis-map them; with a
// newer ICU this changes nothing, since ICU then maps them the same way.
std::string apply_uts46_updates(std::string_view domain);

}  // namespace qbt::url
