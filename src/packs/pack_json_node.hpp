// How the pack reader's tree is stored: one node of 8 bytes per kept value,
// each container before its contents, and beside the nodes the two lists
// that objects may point into. The reader writes nodes only through the
// makers below, and the accessors and iterators of pack_json.hpp read them
// only through the readers below: each bit of a node has its meaning in
// this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packs/pack_json_kind.hpp"

namespace qbt::packs::json_tree {

// One value of the tree.
//
//   tag   the kind in the low 4 bits; above them (28 bits) a string's or
//         number's length, a container's span (its own node and those of
//         its contents, so that the next value starts that many nodes on),
//         a boolean's value.
//   data  a string or number: the offset of its text (low 28 bits) and
//         flags in the top bits; an array: the offset of its '[' and
//         whether it is packed; an object: its member layout.
//
// An object's member names are string nodes, each followed by its member's
// value, unless the object shares its names (MemberLayout::shared_names).
struct Node {
    std::uint32_t tag;
    std::uint32_t data;
};

// Largest offset or length a node holds: the largest text the reader takes.
inline constexpr std::uint32_t kMaxOffset = (1u << 28) - 1;

namespace bits {
inline constexpr std::uint32_t kKindBits = 4;
inline constexpr std::uint32_t kKindMask = (1u << kKindBits) - 1;
inline constexpr std::uint32_t kPlainString = 1u << 31;           // a string: see string_is_plain
inline constexpr std::uint32_t kFraction = 1u << 30;              // a number: see number_has_fraction
inline constexpr std::uint32_t kExponent = 1u << 31;              // a number: see number_has_exponent
inline constexpr std::uint32_t kPackedArray = 1u << 31;           // an array: see array_is_packed
inline constexpr std::uint32_t kLayoutMask = 3u << 30;            // an object: its MemberLayout
inline constexpr std::uint32_t kLayoutValueMask = ~kLayoutMask;   // and the layout's value,
inline constexpr std::uint32_t kInNameOrder = ~0u;                // or all bits for in_name_order
}  // namespace bits

// --- Reading a node ---

inline JsonKind kind_of(const Node& node) { return static_cast<JsonKind>(node.tag & bits::kKindMask); }

// The 28 bits above the kind: a length, a span or a boolean, as below.
inline std::uint32_t upper_of(const Node& node) { return node.tag >> bits::kKindBits; }

// Nodes from this value to the next one at its level.
inline std::uint32_t span_of(const Node& node) { return kind_of(node) >= JsonKind::array ? upper_of(node) : 1; }
// span_of() for a node known to be an array or object.
inline std::uint32_t container_span(const Node& container) { return upper_of(container); }

// A string's or number's text: where it starts, and its length.
inline std::uint32_t text_offset(const Node& node) { return node.data & kMaxOffset; }
inline std::uint32_t text_length(const Node& node) { return upper_of(node); }

inline bool boolean_of(const Node& node) { return upper_of(node) != 0; }

// Whether a string's bytes are all plain text (see JsonValue::is_plain_text).
inline bool string_is_plain(const Node& string) { return (string.data & bits::kPlainString) != 0; }
// Whether a number was written with a fraction part ("2.50").
inline bool number_has_fraction(const Node& number) { return (number.data & bits::kFraction) != 0; }
// Whether a number was written with an exponent part ("1e3").
inline bool number_has_exponent(const Node& number) { return (number.data & bits::kExponent) != 0; }

// A packed array: one of at least one element whose elements have no
// nodes. Its one content node, a string node by its fields, holds the text
// between its brackets: elements that read alike in JSON and Lua, separated
// by commas alone (see JsonValue::simple_elements_text).
inline bool array_is_packed(const Node& array) { return (array.data & bits::kPackedArray) != 0; }
inline bool is_packed_array(const Node& node) { return kind_of(node) == JsonKind::array && array_is_packed(node); }
// Where the '[' of an array is in the text.
inline std::uint32_t bracket_offset(const Node& array) { return array.data & kMaxOffset; }

// --- Objects: how their members follow them ---

// The four layouts of an object's members: the node's top two bits, and
// all its bits set for the commonest.
enum class MemberLayout : std::uint32_t {
    // Its members follow it where they were read; the index at the
    // layout's value (Tree::member_index) lists them in name order.
    indexed = 0u << 30,
    // Only its values follow it, in name order; their names are the list
    // at the layout's value (Tree::name_list), which objects of the same
    // names share.
    shared_names = 1u << 30,
    // At most MemberOrderCode::kMaxMembers members, one per name, follow it
    // in text order; the layout's value is a MemberOrderCode of their name
    // order.
    order_code = 2u << 30,
    // Its members follow it in name order, one per name, each a name node
    // and its value. (Its node's data is all ones.)
    in_name_order = 3u << 30,
};

// An object's layout and what goes with it (see MemberLayout).
struct ObjectLayout {
    MemberLayout kind = MemberLayout::in_name_order;
    std::uint32_t value = 0;
};

// The one decoding of an object node's layout. (Telling the commonest
// layout by all its bits first also keeps the loops over members lean:
// compilers then keep which way to go as a flag.)
inline ObjectLayout object_layout(const Node& object) {
    if (object.data == bits::kInNameOrder) return {MemberLayout::in_name_order, 0};
    return {static_cast<MemberLayout>(object.data & bits::kLayoutMask), object.data & bits::kLayoutValueMask};
}

// The name order of an object's members that follow it in text order: the
// number of members in the low 4 bits, then 3 bits per member in name
// order, its place among them in text order. An iterator takes the first
// member off the code (rest()) until it is empty.
class MemberOrderCode {
public:
    static constexpr std::size_t kMaxMembers = 8;

    constexpr MemberOrderCode() = default;  // empty
    constexpr explicit MemberOrderCode(std::uint32_t bits) : bits_(bits) {}
    // The code of the members whose text places, in name order, are
    // places[0..count), count from 1 to kMaxMembers.
    static MemberOrderCode of(const std::uint8_t* places, std::size_t count) {
        std::uint32_t packed = 0;
        for (std::size_t j = count; j-- > 0;) packed = packed << 3 | places[j];
        return MemberOrderCode(packed << 4 | static_cast<std::uint32_t>(count));
    }

    std::uint32_t bits() const { return bits_; }
    bool empty() const { return bits_ == 0; }
    // The members still to come.
    std::uint32_t count() const { return bits_ & 15; }
    // Their text places, 3 bits each, the next member's the lowest.
    std::uint32_t places() const { return bits_ >> 4; }
    // The text place (0 to 7) of the next member.
    std::uint32_t next_place() const { return places() & 7; }
    // The code without its first member.
    MemberOrderCode rest() const {
        const std::uint32_t left = count() - 1;
        return MemberOrderCode(left ? (places() >> 3) << 4 | left : 0);
    }
    bool operator==(const MemberOrderCode&) const = default;

private:
    std::uint32_t bits_ = 0;
};

// --- Making nodes ---

inline Node make_node(JsonKind kind, std::uint32_t upper, std::uint32_t data) {
    return {static_cast<std::uint32_t>(kind) | (upper << bits::kKindBits), data};
}

inline Node literal_node(JsonKind kind, bool truth) { return make_node(kind, truth ? 1 : 0, 0); }

inline Node string_node(std::uint32_t offset, std::uint32_t length, bool plain) {
    return make_node(JsonKind::string, length, offset | (plain ? bits::kPlainString : 0));
}

// The parts of a number's text besides its integer part, as its node keeps them.
class NumberParts {
public:
    void add_fraction() { bits_ |= bits::kFraction; }
    void add_exponent() { bits_ |= bits::kExponent; }
    bool integer() const { return bits_ == 0; }
    bool exponent() const { return (bits_ & bits::kExponent) != 0; }

private:
    friend Node number_node(JsonKind, std::uint32_t, std::uint32_t, NumberParts);
    std::uint32_t bits_ = 0;
};

inline Node number_node(JsonKind kind, std::uint32_t offset, std::uint32_t length, NumberParts parts) {
    return make_node(kind, length, offset | parts.bits_);
}

// An array or object just opened at `bracket`; its span comes when it closes.
inline Node open_node(JsonKind kind, std::uint32_t bracket) { return make_node(kind, 0, bracket); }

// An array or object at the deepest kept depth that turned out to have
// contents: its span is 1, for they are not kept.
inline Node too_deep_node() { return make_node(JsonKind::too_deep, 1, 0); }

inline Node array_node(std::uint32_t span, std::uint32_t bracket) { return make_node(JsonKind::array, span, bracket); }

// A packed array and its one content node, the text of `length` bytes at `offset`.
inline Node packed_array_node(std::uint32_t bracket) {
    return make_node(JsonKind::array, 2, bracket | bits::kPackedArray);
}
inline Node packed_text_node(std::uint32_t offset, std::uint32_t length) {
    return make_node(JsonKind::string, length, offset);
}

inline Node object_node(std::uint32_t span, ObjectLayout layout) {
    const std::uint32_t data = static_cast<std::uint32_t>(layout.kind) | layout.value;
    return make_node(JsonKind::object, span, layout.kind == MemberLayout::in_name_order ? bits::kInNameOrder : data);
}

// --- The whole tree ---

// What a parsed document keeps.
struct Tree {
    std::string text;               // the JSON text, its strings decoded in place
    std::unique_ptr<Node[]> nodes;  // each container before its contents
    std::size_t node_count = 0;
    // Per indexed object: its member count, then the distance from its node
    // to each of its members' name nodes, in name order.
    std::vector<std::uint32_t> member_indexes;
    // Per list of shared names: a node whose tag is their count, then their
    // name nodes in name order.
    std::vector<Node> shared_names;

    // The text of a string or number node.
    std::string_view text_of(const Node& node) const { return {text.data() + text_offset(node), text_length(node)}; }
    // The distances of the index at `position`.
    std::span<const std::uint32_t> member_index(std::uint32_t position) const {
        const std::uint32_t* entry = member_indexes.data() + position;
        return {entry + 1, *entry};
    }
    // Where the text of the element of a packed array that starts at
    // `offset` ends: past its closing quotation mark or its last digit.
    std::uint32_t packed_element_end(std::uint32_t offset) const;
    // The name nodes of the list at `position`.
    std::span<const Node> name_list(std::uint32_t position) const {
        const Node* head = shared_names.data() + position;
        return {head + 1, head->tag};
    }
};

}  // namespace qbt::packs::json_tree
