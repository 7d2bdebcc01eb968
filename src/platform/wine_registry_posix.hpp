// Values in the text files where Wine keeps a prefix's registry; system.reg
// holds HKEY_LOCAL_MACHINE.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/registry.hpp"

namespace qbt::platform {

// The largest registry file read (a new prefix writes a system.reg under
// 2 MB); a larger one is not read at all.
inline constexpr std::size_t kMaxWineRegistryFileBytes = std::size_t{32} << 20;

// The value `value_name` of the key `key` (a path such as "SOFTWARE\A\B",
// without the hive) in the text of a Wine registry file. An empty
// `value_name` is the key's default value. Key and value names compare
// equal when they differ only in the case of ASCII letters. Strings come
// with their terminating NUL, as Windows stores them.
// Nothing when the text does not start with the line
// "WINE REGISTRY Version 2", when the key or the value is absent, when the
// key is a symbolic link (links are not followed), or when the value's entry
// is malformed. Only lines ended by a line feed count, so
// a file cut short never yields part of a value; a malformed line affects
// no other entry, a malformed key line only hides the values under it.
std::optional<RegistryValue> find_wine_registry_value(std::string_view file_text, std::u16string_view key,
                                                      std::u16string_view value_name);

}  // namespace qbt::platform
