#include "platform/registry.hpp"

namespace qbt::platform {

std::optional<RegistryValue> read_hklm_value(std::u16string_view, std::u16string_view) {
    return std::nullopt;
}

}  // namespace qbt::platform
