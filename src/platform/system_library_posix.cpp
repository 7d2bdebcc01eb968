/*
 * Answers each lookup with nullptr, whatever library or function is named.
 */
#include "platform/system_library.hpp"

namespace qbt::platform {

SystemFunction system_function(const char*, const char*) { return nullptr; }

}  // namespace qbt::platform
