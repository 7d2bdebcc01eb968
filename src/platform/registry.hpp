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
// read. On Linux there is no registry yet, so this always finds nothing.
std::optional<RegistryValue> read_hklm_value(std::u16string_view key, std::u16string_view value_name);

}  // namespace qbt::platform
