/*
 * Reads one value under HKEY_LOCAL_MACHINE through the registry API. The key is opened once, the
 * data is read into a buffer that grows on demand, and the raw bytes are then joined into UTF-16
 * units. A failure at any step gives an empty result.
 */
#include "platform/registry.hpp"

#include <vector>

#include <windows.h>

namespace qbt::platform {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "registry names are UTF-16 on Windows");

// A zero-terminated copy of a name for the API.
std::wstring api_name(std::u16string_view name) { return std::wstring(name.begin(), name.end()); }

// Closes the key on every way out of the read; null means that nothing was opened.
struct OpenKey {
    HKEY key = nullptr;
    ~OpenKey() {
        if (key != nullptr) RegCloseKey(key);
    }
};

}  // namespace

std::optional<RegistryValue> read_hklm_value(std::u16string_view key, std::u16string_view value_name) {
    OpenKey open;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, api_name(key).c_str(), 0, KEY_READ, &open.key) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring name = api_name(value_name);
    // The value may grow between asking its size and reading it: ask again.
    std::vector<BYTE> data(256);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        LSTATUS status = RegQueryValueExW(open.key, name.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            // The failed call left the needed byte count in size.
            data.resize(static_cast<std::size_t>(size) + 2);
            continue;
        }
        if (status != ERROR_SUCCESS) return std::nullopt;
        RegistryValue value;
        value.type = type;
        // size now counts the bytes read, not the buffer: 7 bytes give 3 units, and the loop below
        // stays within them.
        value.data.resize(size / 2);
        for (std::size_t i = 0; i < value.data.size(); ++i)
            value.data[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        return value;
    }
    return std::nullopt;
}

}  // namespace qbt::platform
