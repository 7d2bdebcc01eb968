// The accessors of the pack reader's tree that are not called per value.
#include "packs/pack_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "base/ascii.hpp"
#include "packs/json_number.hpp"

namespace qbt::packs {

// The first byte picks the scan: a string ends just past the next quote, an integer at the first
// byte that is no digit. With -12, at offset 5 the result is 8. The offset must be at an element's
// first byte, and a string needs a closing quote and no quote inside it.
std::uint32_t json_tree::Tree::packed_element_end(std::uint32_t offset) const {
    const char* p = text.data() + offset;
    if (*p == '"') return static_cast<std::uint32_t>(std::strchr(p + 1, '"') + 1 - text.data());
    if (*p == '-') ++p;
    while (is_ascii_digit(*p)) ++p;
    return static_cast<std::uint32_t>(p - text.data());
}

// from_chars leaves its output alone when it fails, so text with no leading digits, or a number
// past 64 bits, gives 0.
std::uint64_t JsonValue::unsigned_value() const {
    std::uint64_t value = 0;
    std::string_view t = text();
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

std::int64_t JsonValue::negative_value() const {
    std::int64_t value = 0;
    std::string_view t = text();
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

JsonKind JsonValue::element_kind() const {
    switch (tree().text[element_]) {
    case '"': return JsonKind::string;
    case '-': return JsonKind::negative_integer;
    default: return JsonKind::unsigned_integer;
    }
}

// The quotes lie inside the element's range, so "ab" spans four bytes and yields the two between
// them.
std::string_view JsonValue::element_text() const {
    std::uint32_t end = tree().packed_element_end(element_);
    std::string_view text(tree().text.data() + element_, end - element_);
    return text.front() == '"' ? text.substr(1, text.size() - 2) : text;
}

double JsonValue::double_value() const { return is_number() ? parse_json_double(text()) : 0.0; }

// An object with an index is searched by halves; any other in name order.
std::optional<JsonValue> JsonValue::find(std::string_view name) const {
    if (kind() != JsonKind::object) return std::nullopt;
    const json_tree::ObjectLayout layout = json_tree::object_layout(node());
    if (layout.kind != json_tree::MemberLayout::indexed) {
        for (const JsonMember& member : members()) {
            if (member.name == name) return member.value;
            // Members come in increasing byte order, so a greater name means the wanted one is
            // absent.
            if (member.name > name) break;
        }
        return std::nullopt;
    }
    const std::span<const std::uint32_t> index = tree().member_index(layout.value);
    auto name_at = [this](std::uint32_t distance) { return tree().text_of(tree().nodes[node_ + distance]); };
    // Index entries are distances from the object's node to name nodes, sorted by the same byte
    // order this comparison uses.
    auto it = std::lower_bound(index.begin(), index.end(), name,
                               [&](std::uint32_t distance, std::string_view n) { return name_at(distance) < n; });
    if (it == index.end() || name_at(*it) != name) return std::nullopt;
    // A member's value node directly follows its name node.
    return JsonValue(document_, node_ + *it + 1);
}

}  // namespace qbt::packs
