#include "platform/registry.hpp"

#include "platform/files.hpp"
#include "platform/wine_prefix_posix.hpp"
#include "platform/wine_registry_posix.hpp"

namespace qbt::platform {

std::optional<RegistryValue> read_hklm_value(std::u16string_view key, std::u16string_view value_name) {
    std::filesystem::path prefix = wine_prefix();
    if (prefix.empty()) return std::nullopt;
    // One byte more than the limit tells a file at the limit from a larger one.
    auto text = read_file(prefix / "system.reg", kMaxWineRegistryFileBytes + 1);
    if (!text.ok() || text->size() > kMaxWineRegistryFileBytes) return std::nullopt;
    return find_wine_registry_value(text->view(), key, value_name);
}

}  // namespace qbt::platform
