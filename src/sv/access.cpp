#include "sv/access.hpp"

#include <algorithm>
#include <cassert>

namespace qbt::sv {

std::optional<SvValue> get_field(SvValue value, std::string_view name) {
    if (!value.is_table()) return std::nullopt;
    const SvEntry* e = value.as_table().find(name);
    if (e == nullptr) return std::nullopt;
    return e->value;
}

namespace {

// Three-way byte comparison of short texts, a prefix first; names of
// record fields are a few bytes, too short for a call to memcmp to pay.
int compare_short(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

void get_fields(SvValue value, std::span<const std::string_view> names, std::span<std::optional<SvValue>> found) {
    assert(found.size() == names.size());
    assert(std::is_sorted(names.begin(), names.end()));
    std::fill(found.begin(), found.end(), std::nullopt);
    if (!value.is_table()) return;
    SvTable table = value.as_table();
    // Text keys follow the Int keys in byte order, as do the names: a merge.
    const SvEntry* e =
        std::partition_point(table.begin(), table.end(), [](const SvEntry& x) { return x.key.is_int(); });
    std::size_t i = 0;
    while (e != table.end() && i < names.size()) {
        int order = compare_short(e->key.as_str(), names[i]);
        if (order < 0) {
            ++e;
        } else if (order > 0) {
            ++i;
        } else {
            found[i++] = e->value;
            ++e;
        }
    }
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
