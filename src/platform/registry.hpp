// Read-only access to the Windows registry under HKEY_LOCAL_MACHINE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qbt::platform {

// Registry value types this program distinguishes.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegMultiSz = 7;

// One value as the registry stores it: its type and its data as UTF-16 code
// units (an odd trailing byte of the raw data is dropped).
struct RegistryValue {
    std::uint32_t type = 0;
    std::u16string data;
};

// Opens `key` under HKEY_LOCAL_MACHINE for reading and reads its value named
// `value_name`. Nothing when the key cannot be opened or the value cannot be
// read. On Linux the registry is the one Windows programs see under Wine:
// the file system.reg of the Wine prefix (wine_prefix_posix.hpp), read
// afresh at each call by find_wine_registry_value (wine_registry_posix.hpp).
// Nothing also when there is no prefix, when the file is missing, unreadable,
// not a regular file or larger than kMaxWineRegistryFileBytes, or when the
// value's entry in it is malformed.
std::optional<RegistryValue> read_hklm_value(std::u16string_view key, std::u16string_view value_name);

}  // namespace qbt::platform
