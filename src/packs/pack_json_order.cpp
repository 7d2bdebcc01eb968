#include "packs/pack_json_order.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qbt::packs::json_tree {
namespace {

constexpr ObjectLayout kInNameOrder{MemberLayout::in_name_order, 0};

// Copies the nodes of one member, its name node and its value's, to `out`;
// returns the end.
Node* copy_member(Node* out, const Node* name) {
    std::uint32_t value_span = span_of(name[1]);
    out[0] = name[0];
    out[1] = name[1];
    if (value_span > 1) std::memcpy(out + 2, name + 2, (value_span - 1) * sizeof(Node));
    return out + 1 + value_span;
}

// Copies the nodes of a value to `out`, which may overlap them from below;
// returns the end.
Node* move_value(Node* out, const Node* value) {
    std::uint32_t span = span_of(*value);
    out[0] = value[0];
    if (span > 1) std::memmove(out + 1, value + 1, (span - 1) * sizeof(Node));
    return out + span;
}

}  // namespace

// The rows of the table in pack_json_order.hpp, in its order.
MemberOrder::Ordered MemberOrder::order(std::uint32_t object, std::size_t node_count, std::size_t depth,
                                        NameKey* first, NameKey* last) {
    const auto span = static_cast<std::uint32_t>(node_count - object);
    const auto names = static_cast<std::size_t>(last - first);
    if (names <= 1) return {kInNameOrder, span};
    if (names <= kMaxShapeNames) {
        // The shape at the object's depth, or a new one learnt from it.
        Shape& shape = shapes_[depth];
        if (!same_names(shape, first, last)) learn_shape(shape, first, last);
        else if (span <= kMaxMovedSpan) return share_names(object, first, shape);
        if (shape.in_order) return {kInNameOrder, span};
        if (!shape.code.empty()) return {{MemberLayout::order_code, shape.code.bits()}, span};
        if (span > kMaxMovedSpan)
            return {{MemberLayout::indexed, index_in_order(object, first, shape.order.data(), shape.kept)}, span};
        return {kInNameOrder, move_in_order(object, first, shape.order.data(), shape.kept)};
    }
    if (in_name_order(first, last)) return {kInNameOrder, span};
    if (names <= kMaxOrderedNames) {
        std::array<std::uint8_t, kMaxOrderedNames> order;
        std::size_t kept = order_names(first, last, order.data());
        if (span > kMaxMovedSpan) return {{MemberLayout::indexed, index_in_order(object, first, order.data(), kept)}, span};
        return {kInNameOrder, move_in_order(object, first, order.data(), kept)};
    }
    sort_names(first, last);
    if (span > kMaxMovedSpan) return {{MemberLayout::indexed, index_members(object, first, last)}, span};
    return {kInNameOrder, move_into_name_order(object, first, last)};
}

// Whether an object's names, in text order, are byte for byte those of `shape`.
bool MemberOrder::same_names(const Shape& shape, const NameKey* first, const NameKey* last) const {
    if (shape.count != static_cast<std::size_t>(last - first)) return false;
    for (std::size_t i = 0; i < shape.count; ++i) {
        const NameKey& key = first[i];
        if (key.word0 != shape.word0s[i] || key.word1 != shape.word1s[i] || key.length != shape.lengths[i])
            return false;
        // The words hold the first sixteen bytes; only longer names have more to compare.
        if (key.length > 16 && std::memcmp(name_of(key.node).data() + 16, tree_.text.data() + shape.offsets[i] + 16,
                                           key.length - 16) != 0)
            return false;
    }
    return true;
}

// Makes `shape` that of an object with the names first..last (at most
// kMaxShapeNames of them), sorting their text positions by name.
void MemberOrder::learn_shape(Shape& shape, const NameKey* first, const NameKey* last) const {
    shape.count = static_cast<std::size_t>(last - first);
    for (std::size_t i = 0; i < shape.count; ++i) {
        shape.word0s[i] = first[i].word0;
        shape.word1s[i] = first[i].word1;
        shape.offsets[i] = text_offset(tree_.nodes[first[i].node]);
        shape.lengths[i] = first[i].length;
    }
    shape.in_order = in_name_order(first, last);
    shape.kept = 0;
    shape.code = MemberOrderCode();
    shape.shared = kNotShared;
    if (shape.in_order) {
        for (std::size_t i = 0; i < shape.count; ++i) shape.order[shape.kept++] = static_cast<std::uint8_t>(i);
        return;
    }
    shape.kept = order_names(first, last, shape.order.data());
    if (shape.count <= MemberOrderCode::kMaxMembers) shape.code = MemberOrderCode::of(shape.order.data(), shape.kept);
}

// Keeps the object at node `object` as its values alone, moved into the
// order `shape` gives; its names are then those of the shape's shared list,
// made from this object's names if the shape has none yet.
MemberOrder::Ordered MemberOrder::share_names(std::uint32_t object, const NameKey* first, Shape& shape) {
    if (shape.shared == kNotShared) shape.shared = add_shared_names(first, shape);
    const ObjectLayout layout{MemberLayout::shared_names, shape.shared};
    Node* nodes = tree_.nodes.get();
    if (!shape.in_order) {
        Node* out = scratch();
        for (std::size_t j = 0; j < shape.kept; ++j) out = move_value(out, nodes + first[shape.order[j]].node + 1);
        return {layout, place_contents(object, out)};
    }
    // Each value moves down over the names before it, never past its own place.
    Node* out = nodes + object + 1;
    for (std::size_t j = 0; j < shape.kept; ++j) out = move_value(out, nodes + first[j].node + 1);
    return {layout, static_cast<std::uint32_t>(out - (nodes + object))};
}

// Adds the names of an object in the order `shape` gives to the shared
// names; returns the list's position. Names decoded in the text stay where
// they are, so these name nodes stay valid when the object's own go.
std::uint32_t MemberOrder::add_shared_names(const NameKey* first, const Shape& shape) {
    std::vector<Node>& names = tree_.shared_names;
    auto position = static_cast<std::uint32_t>(names.size());
    names.push_back({static_cast<std::uint32_t>(shape.kept), 0});
    for (std::size_t j = 0; j < shape.kept; ++j) names.push_back(tree_.nodes[first[shape.order[j]].node]);
    return position;
}

// Puts the text positions of the names first..last (at most
// kMaxOrderedNames) in name order into `order`, only the last of each name;
// returns how many it put.
std::size_t MemberOrder::order_names(const NameKey* first, const NameKey* last, std::uint8_t* order) const {
    if (std::size_t kept = order_short_names(first, last, order)) return kept;
    // Insertion sort of the positions; the same names stay in text order.
    auto count = static_cast<std::size_t>(last - first);
    std::array<std::uint8_t, kMaxOrderedNames> sorted;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t hole = i;
        for (; hole > 0 && compare_names(first[i], first[sorted[hole - 1]]) < 0; --hole) sorted[hole] = sorted[hole - 1];
        sorted[hole] = static_cast<std::uint8_t>(i);
    }
    std::size_t kept = 0;
    for (std::size_t j = 0; j < count; ++j)
        if (j + 1 == count || compare_names(first[sorted[j]], first[sorted[j + 1]]) != 0) order[kept++] = sorted[j];
    return kept;
}

// order_names for names of at most seven bytes (such as numbers), without
// comparing names: returns 0 if any name is longer. A name's first word
// then ends in a zero byte, which takes its length (3 bits) and its text
// position (5 bits): sorting these words as numbers sorts the names by their
// bytes, a name before any longer one that starts with it (its zero bytes,
// or the same NUL bytes and a smaller length), and the same names by text
// position.
std::size_t MemberOrder::order_short_names(const NameKey* first, const NameKey* last, std::uint8_t* order) const {
    static_assert(kMaxOrderedNames <= 32, "a text position takes 5 bits");
    auto count = static_cast<std::size_t>(last - first);
    std::array<std::uint64_t, kMaxOrderedNames> keys;
    for (std::size_t i = 0; i < count; ++i) {
        if (first[i].length > 7) return 0;
        keys[i] = first[i].word0 | first[i].length << 5 | i;
    }
    for (std::size_t i = 1; i < count; ++i) {
        std::uint64_t key = keys[i];
        std::size_t hole = i;
        for (; hole > 0 && keys[hole - 1] > key; --hole) keys[hole] = keys[hole - 1];
        keys[hole] = key;
    }
    // Above the position, the same bits mean the same name.
    std::size_t kept = 0;
    for (std::size_t j = 0; j < count; ++j)
        if (j + 1 == count || keys[j] >> 5 != keys[j + 1] >> 5) order[kept++] = static_cast<std::uint8_t>(keys[j] & 31);
    return kept;
}

// Records the members of the object at node `object` in the member index in
// the order of the text positions order[0..kept) of its names first...;
// returns the index's position.
std::uint32_t MemberOrder::index_in_order(std::uint32_t object, const NameKey* first, const std::uint8_t* order,
                                          std::size_t kept) {
    std::vector<std::uint32_t>& index = tree_.member_indexes;
    auto position = static_cast<std::uint32_t>(index.size());
    index.push_back(static_cast<std::uint32_t>(kept));
    for (std::size_t j = 0; j < kept; ++j) index.push_back(first[order[j]].node - object);
    return position;
}

// Moves the members of the object at node `object` into the order of the
// text positions order[0..kept) of its names first...; returns the object's
// new span.
std::uint32_t MemberOrder::move_in_order(std::uint32_t object, const NameKey* first, const std::uint8_t* order,
                                         std::size_t kept) {
    Node* out = scratch();
    for (std::size_t j = 0; j < kept; ++j) out = copy_member(out, tree_.nodes.get() + first[order[j]].node);
    return place_contents(object, out);
}

// Whether the names come in strictly increasing byte order (which also means
// no name repeats), so that the members can stay as they are.
bool MemberOrder::in_name_order(const NameKey* first, const NameKey* last) const {
    for (std::ptrdiff_t i = 1; i < last - first; ++i)
        if (compare_names(first[i - 1], first[i]) >= 0) return false;
    return true;
}

// Sorts names by their bytes, the same names in text order.
void MemberOrder::sort_names(NameKey* first, NameKey* last) {
    if (last - first < kMinRadixSort) {
        sort_by_comparing(first, last);
        return;
    }
    // Many names: sort by the first eight bytes alone, then each run of
    // names that share them. The radix sort keeps text order among equal
    // bytes, as sort_by_comparing wants.
    radix_sort(first, last);
    for (NameKey* run = first; run != last;) {
        NameKey* end = run + 1;
        while (end != last && end->word0 == run->word0) ++end;
        if (end - run > 1) sort_by_comparing(run, end);
        run = end;
    }
}

// Sorts names by their bytes, the same names in text order, comparing.
void MemberOrder::sort_by_comparing(NameKey* first, NameKey* last) const {
    auto before = [this](const NameKey& a, const NameKey& b) {
        int order = compare_names(a, b);
        return order < 0 || (order == 0 && a.node < b.node);
    };
    if (last - first > 16) {
        std::sort(first, last, before);
        return;
    }
    if (first == last) return;
    for (NameKey* it = first + 1; it != last; ++it) {
        NameKey key = *it;
        NameKey* hole = it;
        for (; hole != first && before(key, hole[-1]); --hole) *hole = hole[-1];
        *hole = key;
    }
}

// Sorts by the first eight bytes of the names, stably: a counting pass per
// 11-bit digit of them, from the lowest, skipped where all names have the
// same digit. (Six passes over the keys rather than eight for bytes; the
// counts still fit in the cache.) The other half of the sort lives only as
// long as the sort: a large object's would otherwise stay resident while
// the rest of the tree is read.
void MemberOrder::radix_sort(NameKey* first, NameKey* last) {
    constexpr int kDigitBits = 11;
    constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
    constexpr std::uint64_t kDigitMask = (1u << kDigitBits) - 1;
    auto n = static_cast<std::size_t>(last - first);
    std::vector<std::array<std::uint32_t, 1u << kDigitBits>> counts(kDigits);
    for (const NameKey* key = first; key != last; ++key)
        for (int digit = 0; digit < kDigits; ++digit) ++counts[digit][(key->word0 >> (kDigitBits * digit)) & kDigitMask];
    const auto other_half = std::make_unique_for_overwrite<NameKey[]>(n);
    NameKey* from = first;
    NameKey* to = other_half.get();
    for (int digit = 0; digit < kDigits; ++digit) {
        auto& count = counts[digit];
        int shift = kDigitBits * digit;
        if (count[(first->word0 >> shift) & kDigitMask] == n) continue;
        std::uint32_t start = 0;
        for (std::uint32_t& c : count) {
            std::uint32_t here = c;
            c = start;
            start += here;
        }
        for (const NameKey* key = from; key != from + n; ++key) to[count[(key->word0 >> shift) & kDigitMask]++] = *key;
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

// Same names stay in text order when sorted, so the last of each run of the
// same name is the one to keep.
bool MemberOrder::last_of_name(const NameKey* key, const NameKey* last) const {
    return key + 1 == last || compare_names(key[0], key[1]) != 0;
}

// Moves the members of the object at node `object` into the order of the
// sorted keys, keeping only the last of each name; returns the object's new
// span.
std::uint32_t MemberOrder::move_into_name_order(std::uint32_t object, const NameKey* first, const NameKey* last) {
    Node* out = scratch();
    for (const NameKey* key = first; key != last; ++key)
        if (last_of_name(key, last)) out = copy_member(out, tree_.nodes.get() + key->node);
    return place_contents(object, out);
}

// Records the sorted members of the object at node `object` in the member
// index, only the last of each name; returns the index's position.
std::uint32_t MemberOrder::index_members(std::uint32_t object, const NameKey* first, const NameKey* last) {
    std::vector<std::uint32_t>& index = tree_.member_indexes;
    auto position = static_cast<std::uint32_t>(index.size());
    index.push_back(0);
    for (const NameKey* key = first; key != last; ++key)
        if (last_of_name(key, last)) index.push_back(key->node - object);
    index[position] = static_cast<std::uint32_t>(index.size() - position - 1);
    return position;
}

// Room for the members of one object on their way into name order.
Node* MemberOrder::scratch() {
    if (scratch_.empty()) scratch_.resize(kMaxMovedSpan);
    return scratch_.data();
}

// Puts the members gathered in the scratch room (up to `end`) back as the
// contents of the object at node `object`; returns its span. Spans and
// member indexes hold distances, not positions, so the containers inside
// the members stay whole when moved.
std::uint32_t MemberOrder::place_contents(std::uint32_t object, const Node* end) {
    auto contents = static_cast<std::uint32_t>(end - scratch_.data());
    std::memcpy(tree_.nodes.get() + object + 1, scratch_.data(), contents * sizeof(Node));
    return 1 + contents;
}

}  // namespace qbt::packs::json_tree
