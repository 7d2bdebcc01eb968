#include "sv/access.hpp"

namespace qbt::sv {

std::optional<SvValue> get_field(SvValue value, std::string_view name) {
    if (!value.is_table()) return std::nullopt;
    const SvEntry* e = value.as_table().find(name);
    if (e == nullptr) return std::nullopt;
    return e->value;
}

std::vector<SvValue> list_items(SvValue value) {
    std::vector<SvValue> items;
    if (!value.is_table()) return items;
    SvTable table = value.as_table();
    // Keys are in order, so the items are the run of entries from key 1 on.
    for (const SvEntry* e = table.find_int(1); e != nullptr && e != table.end(); ++e) {
        if (!e->key.is_int() || e->key.as_int() != static_cast<std::int64_t>(items.size()) + 1) break;
        items.push_back(e->value);
    }
    return items;
}

}  // namespace qbt::sv
