// The iterators over the pack reader's tree and the inline definitions of
// the accessors that the conversion calls per value. Included at the end of
// pack_json.hpp, which declares them; each object's layout is decoded by
// json_tree::object_layout() and walked here, one way per layout.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "base/inline.hpp"
#include "packs/pack_json.hpp"
#include "packs/pack_json_node.hpp"

namespace qbt::packs {

// Iterates the elements of an array in order.
class JsonElementIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = JsonValue;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = JsonValue;

    JsonElementIterator() = default;
    // Over element nodes, from the node `node`.
    JsonElementIterator(const JsonDocument* document, std::uint32_t node) : document_(document), node_(node) {}
    // Over the text of the packed array at node `array`, from the element
    // whose text starts at `offset`; the end is one past the closing bracket.
    JsonElementIterator(const JsonDocument* document, std::uint32_t array, std::uint32_t offset)
        : document_(document), node_(array), offset_(offset) {}
    JsonValue operator*() const;
    JsonElementIterator& operator++();
    JsonElementIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    bool operator==(const JsonElementIterator& other) const {
        return node_ == other.node_ && offset_ == other.offset_;
    }

private:
    const JsonDocument* document_ = nullptr;
    std::uint32_t node_ = 0;    // over nodes: the current element's node; else the array's
    std::uint32_t offset_ = 0;  // in a packed array: where the current element's text starts
};

// Iterates the members of an object in name order, one way per layout
// (json_tree::MemberLayout).
class JsonMemberIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = JsonMember;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = JsonMember;

    JsonMemberIterator() = default;
    // in_name_order: from the name node `node`.
    JsonMemberIterator(const JsonDocument* document, std::uint32_t node) : document_(document), node_(node) {}
    // order_code: over the members of the object at node `object` in the
    // order `code` gives; the end has an empty code.
    JsonMemberIterator(const JsonDocument* document, std::uint32_t object, json_tree::MemberOrderCode code)
        : document_(document), node_(object), code_(code) {}
    // indexed: over the index of the object at node `object`, from `entry` on.
    JsonMemberIterator(const JsonDocument* document, std::uint32_t object, const std::uint32_t* entry)
        : document_(document), node_(object), entry_(entry) {}
    // shared_names: from the value node `value` and its name `name` in the
    // shared list on.
    JsonMemberIterator(const JsonDocument* document, std::uint32_t value, const json_tree::Node* name)
        : document_(document), node_(value), name_(name) {}
    JsonMember operator*() const;
    JsonMemberIterator& operator++();
    JsonMemberIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    bool operator==(const JsonMemberIterator& other) const {
        return node_ == other.node_ && code_ == other.code_ && entry_ == other.entry_ && name_ == other.name_;
    }

private:
    const json_tree::Tree& tree() const;
    std::uint32_t name_node() const;

    const JsonDocument* document_ = nullptr;
    std::uint32_t node_ = 0;                  // in name order: the current name node; by shared
                                              // names: the current value node; else the object's
    const std::uint32_t* entry_ = nullptr;    // indexed: the current entry
    json_tree::MemberOrderCode code_;         // by a code: the members still to come
    const json_tree::Node* name_ = nullptr;   // by shared names: the current name
};

namespace json_tree {
// The member with the name node `name` and the value node `value`.
inline JsonMember member_of(const JsonDocument* document, const char* text, const Node& name, std::uint32_t value) {
    return {{text + text_offset(name), text_length(name)}, JsonValue(document, value), string_is_plain(name)};
}
}  // namespace json_tree

// --- JsonValue ---

inline const json_tree::Tree& JsonValue::tree() const { return document_->tree_; }

inline const json_tree::Node& JsonValue::node() const { return tree().nodes[node_]; }

inline JsonKind JsonValue::kind() const { return element_ ? element_kind() : json_tree::kind_of(node()); }

inline bool JsonValue::is_number() const {
    JsonKind k = kind();
    return k == JsonKind::unsigned_integer || k == JsonKind::negative_integer || k == JsonKind::floating_point;
}

inline bool JsonValue::boolean() const { return kind() == JsonKind::boolean && json_tree::boolean_of(node()); }

inline std::string_view JsonValue::text() const {
    if (element_) return element_text();
    if (kind() != JsonKind::string && !is_number()) return {};
    return tree().text_of(node());
}

inline bool JsonValue::is_plain_text() const {
    if (element_) return tree().text[element_] == '"';  // elements of packed arrays have no escapes
    return kind() == JsonKind::string && json_tree::string_is_plain(node());
}

// Elements of packed arrays are integers: neither fraction nor exponent.
inline bool JsonValue::has_fraction() const {
    return !element_ && is_number() && json_tree::number_has_fraction(node());
}

inline bool JsonValue::has_exponent() const {
    return !element_ && is_number() && json_tree::number_has_exponent(node());
}

inline JsonRange<JsonElementIterator> JsonValue::elements() const {
    if (element_) return {};
    const json_tree::Node& n = node();
    if (json_tree::kind_of(n) != JsonKind::array) return {};
    if (json_tree::array_is_packed(n)) {
        const json_tree::Node& text = (&n)[1];
        const std::uint32_t first = json_tree::text_offset(text);
        return {{document_, node_, first}, {document_, node_, first + json_tree::text_length(text) + 1}};
    }
    return {{document_, node_ + 1}, {document_, node_ + json_tree::span_of(n)}};
}

inline std::string_view JsonValue::simple_elements_text() const {
    if (element_ || !json_tree::is_packed_array(node())) return {};
    return tree().text_of((&node())[1]);
}

inline JsonRange<JsonMemberIterator> JsonValue::members() const {
    using json_tree::MemberLayout;
    if (kind() != JsonKind::object) return {};
    const json_tree::ObjectLayout layout = json_tree::object_layout(node());
    const std::uint32_t end = node_ + json_tree::container_span(node());
    switch (layout.kind) {
    case MemberLayout::in_name_order: return {{document_, node_ + 1}, {document_, end}};
    case MemberLayout::order_code:
        return {{document_, node_, json_tree::MemberOrderCode(layout.value)},
                {document_, node_, json_tree::MemberOrderCode()}};
    case MemberLayout::shared_names: {
        const std::span<const json_tree::Node> names = tree().name_list(layout.value);
        return {{document_, node_ + 1, names.data()}, {document_, end, names.data() + names.size()}};
    }
    case MemberLayout::indexed: {
        const std::span<const std::uint32_t> index = tree().member_index(layout.value);
        return {{document_, node_, index.data()}, {document_, node_, index.data() + index.size()}};
    }
    }
    return {};
}

// --- The iterators ---

inline JsonValue JsonElementIterator::operator*() const {
    return offset_ ? JsonValue(document_, node_, offset_) : JsonValue(document_, node_);
}

inline JsonElementIterator& JsonElementIterator::operator++() {
    // In a packed array, one byte (a comma or the closing bracket) follows each element.
    if (offset_) offset_ = document_->tree_.packed_element_end(offset_) + 1;
    else node_ += json_tree::span_of(document_->tree_.nodes[node_]);
    return *this;
}

inline const json_tree::Tree& JsonMemberIterator::tree() const { return document_->tree_; }

inline std::uint32_t JsonMemberIterator::name_node() const {
    if (entry_) return node_ + *entry_;
    if (code_.empty()) return node_;
    // Walks over the members before this one in text order: at most seven.
    std::uint32_t name = node_ + 1;
    for (std::uint32_t place = code_.next_place(); place > 0; --place)
        name += 1 + json_tree::span_of(tree().nodes[name + 1]);
    return name;
}

inline JsonMember JsonMemberIterator::operator*() const {
    const char* text = tree().text.data();
    if (name_) return json_tree::member_of(document_, text, *name_, node_);
    std::uint32_t name = name_node();
    return json_tree::member_of(document_, text, tree().nodes[name], name + 1);
}

inline JsonMemberIterator& JsonMemberIterator::operator++() {
    if (name_) {
        node_ += json_tree::span_of(tree().nodes[node_]);
        ++name_;
    } else if (!code_.empty()) {
        code_ = code_.rest();
    } else if (entry_) {
        ++entry_;
    } else {
        node_ += 1 + json_tree::span_of(tree().nodes[node_ + 1]);
    }
    return *this;
}

// --- for_each_member ---

namespace json_tree {

// QBT_ALWAYS_INLINE below: GCC 12 drops a call to a function whose only
// effect is a prefetch, so those helpers must be inlined.

// Asks the processor to start loading the memory at `p`; only a hint.
QBT_ALWAYS_INLINE void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Members through an index are visited out of text order, each somewhere else
// in memory: the nodes of a member a few places ahead, and then its text and
// the rest of its nodes, are asked for ahead of time, so that the waits for
// memory overlap. `entry` is the current entry of the index of the object at
// node `object`, `last` the index's end.
QBT_ALWAYS_INLINE void look_ahead(const Node* nodes, const char* text, std::uint32_t object,
                                  const std::uint32_t* entry, const std::uint32_t* last) {
    constexpr std::ptrdiff_t kNodesAhead = 8;
    constexpr std::ptrdiff_t kTextAhead = 4;
    std::ptrdiff_t left = last - entry;
    if (left > kNodesAhead) prefetch(&nodes[object + entry[kNodesAhead]]);
    if (left <= kTextAhead) return;
    const Node* ahead = &nodes[object + entry[kTextAhead]];
    std::uint32_t nodes_left = 1 + span_of(ahead[1]);
    const char* ahead_text = text + text_offset(*ahead);
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(nodes_left / 8 + 1, 8); ++k) prefetch(ahead + 8 * k);
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(nodes_left / 4 + 1, 8); ++k) prefetch(ahead_text + 64 * k);
}

}  // namespace json_tree

// One loop for the four layouts, with the document's arrays in locals: the
// output a visitor writes cannot be assumed apart from anything reached
// through a pointer, so these would be read again for every member. (One
// loop, not one per layout: the visitor is then inlined once, and each
// object's members take the same branches.)
template <class Visit>
bool JsonValue::for_each_member(Visit&& visit) const {
    using json_tree::MemberLayout;
    if (kind() != JsonKind::object) return true;
    const json_tree::Node* nodes = tree().nodes.get();
    const char* text = tree().text.data();
    const json_tree::ObjectLayout layout = json_tree::object_layout(node());
    const bool in_order = layout.kind == MemberLayout::in_name_order || layout.kind == MemberLayout::shared_names;
    std::uint32_t next = node_ + 1;  // in name order: the next member's first node
    const std::uint32_t end = node_ + json_tree::container_span(node());
    const json_tree::Node* shared = nullptr;                        // by shared names: the next name
    std::uint32_t places[json_tree::MemberOrderCode::kMaxMembers];  // by a code: the name nodes in text order,
    std::uint32_t left = 0;                                         // the members still to come
    std::uint32_t order = 0;                                        // and their places
    const std::uint32_t* entry = nullptr;                           // indexed: the current entry
    const std::uint32_t* last = nullptr;                            // and the end of the index
    if (layout.kind == MemberLayout::shared_names) {
        shared = tree().name_list(layout.value).data();
    } else if (layout.kind == MemberLayout::order_code) {
        const json_tree::MemberOrderCode code(layout.value);
        std::size_t count = 0;
        for (std::uint32_t name = next; name < end && count < json_tree::MemberOrderCode::kMaxMembers;
             name += 1 + json_tree::span_of(nodes[name + 1]))
            places[count++] = name;
        left = code.count();
        order = code.places();
    } else if (layout.kind == MemberLayout::indexed) {
        const std::span<const std::uint32_t> index = tree().member_index(layout.value);
        entry = index.data();
        last = index.data() + index.size();
    }
    for (;;) {
        const json_tree::Node* name;
        std::uint32_t value;
        if (in_order) {
            if (next >= end) return true;
            if (shared) {
                name = shared++;
                value = next;
            } else {
                name = &nodes[next];
                value = next + 1;
            }
            next = value + json_tree::span_of(nodes[value]);
        } else if (left) {
            name = &nodes[places[order & 7]];
            value = places[order & 7] + 1;
            order >>= 3;
            --left;
        } else {
            if (entry == last) return true;
            json_tree::look_ahead(nodes, text, node_, entry, last);
            name = &nodes[node_ + *entry];
            value = node_ + *entry + 1;
            ++entry;
        }
        if (!visit(json_tree::member_of(document_, text, *name, value))) return false;
    }
}

}  // namespace qbt::packs
