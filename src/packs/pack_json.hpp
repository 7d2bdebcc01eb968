// The pack reader: strict JSON (RFC 8259) into a compact, read-only value tree.
//
// The tree keeps what the Lua conversion needs and nothing more: objects with
// their members sorted by the bytes of their names (a repeated name keeps its
// last value), numbers in three sub-kinds, strings as UTF-8 after escapes.
// Values deeper than 8 (the root has depth 0), the conversion's limit, are
// read and checked but not kept: the depth-8 array or object that holds them
// becomes a `too_deep` marker, which the conversion rejects. Memory stays a
// small multiple of the text whatever the nesting: one bit per open array or
// object, at most 8 bytes per kept value, strings decoded in place inside the
// text.
//
// The tree is laid out for walking it in member order. When an object closes
// (its nodes still warm in the cache) its members are put in name order in
// one of four ways: they already are, or are moved so; an object of up to
// eight names keeps them where they are and carries their order as a short
// code in its own node; an object too large to move gets an index in name
// order; an object with the same names as the object before it at its depth
// keeps only its values, moved into name order, and shares one list of the
// names with the other objects of its kind. Records of one kind usually
// repeat their names in the same order, so the reader sorts one and reuses
// the order for the next.
//
// Every page of the tree is fresh memory, whose first touch is slow; so what
// the text itself can tell is not kept twice. Besides the shared names, an
// array of integers and plain strings written without white space (the usual
// list of numbers) keeps no node per element: its elements are read from the
// text when asked for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/inline.hpp"
#include "base/result.hpp"

namespace qbt::packs {

// Depth of the deepest value the tree keeps.
inline constexpr int kMaxKeptDepth = 8;

enum class JsonKind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,  // no sign, fraction or exponent; 0 to 2^64-1
    negative_integer,  // a minus sign, no fraction or exponent; -2^63 to -1
    floating_point,    // any other number, -0 included; rounded to the nearest double
    string,
    array,
    object,
    too_deep,  // an array or object at depth 8 that has elements or members
};

namespace detail {
// One value of the tree, 8 bytes. A container comes before its contents; an
// object's member names are string values, each followed by its member's
// value, unless the object shares its names (kSharedNames).
struct JsonNode {
    std::uint32_t tag;   // kind in the low 4 bits; above them: a string's or number's
                         // length, a container's span (its own node and those of its
                         // contents, so the next value starts that many nodes on), a
                         // boolean's value
    std::uint32_t data;  // strings and numbers: the offset in the text (low 28 bits)
                         // and flags (kPlainText, kHasFraction, kHasExponent);
                         // objects: their layout, below; arrays: the offset of
                         // their '[' and kPackedArray for a packed one
};
inline constexpr std::uint32_t kKindBits = 4;
inline constexpr std::uint32_t kOffsetMask = (1u << 28) - 1;
inline constexpr std::uint32_t kPlainText = 1u << 31;    // a string, see JsonValue::is_plain_text
inline constexpr std::uint32_t kHasFraction = 1u << 30;  // a number with a fraction part
inline constexpr std::uint32_t kHasExponent = 1u << 31;  // a number with an exponent part

// A packed array: one of at least one element whose elements have no nodes.
// Its one content node, a string node by its fields, holds the text between
// its brackets: elements that read alike in JSON and Lua, separated by commas
// alone (see JsonValue::simple_elements_text).
inline constexpr std::uint32_t kPackedArray = 1u << 31;

// An object's layout, in the top two bits of its data:
//   kInNameOrder (all bits set): its members follow it in name order, one
//     per name, each a name node and its value;
//   kMemberOrderCode: at most kMaxCodedMembers members, one per name, follow
//     it in text order; the low 28 bits are a code of their name order: the
//     number of members in the low 4 bits, then 3 bits per member in name
//     order, its place among them in text order;
//   kSharedNames: only its values follow it, in name order; their names are
//     the list at the position in the low 28 bits of the document's shared
//     names;
//   kIndexed: its members follow it where they were read, with the position
//     of their index in name order in the low 28 bits.
inline constexpr std::uint32_t kLayoutMask = 3u << 30;
inline constexpr std::uint32_t kInNameOrder = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMemberOrderCode = 2u << 30;
inline constexpr std::uint32_t kSharedNames = 1u << 30;
inline constexpr std::uint32_t kIndexed = 0;
inline constexpr std::size_t kMaxCodedMembers = 8;

inline JsonKind kind_of(const JsonNode& node) {
    return static_cast<JsonKind>(node.tag & ((1u << kKindBits) - 1));
}
inline std::uint32_t upper_of(const JsonNode& node) { return node.tag >> kKindBits; }
// Nodes from this value to the next one at its level.
inline std::uint32_t span_of(const JsonNode& node) {
    return kind_of(node) >= JsonKind::array ? upper_of(node) : 1;
}
inline bool is_packed_array(const JsonNode& node) {
    return kind_of(node) == JsonKind::array && (node.data & kPackedArray) != 0;
}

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
}  // namespace detail

class JsonDocument;
class JsonValue;

struct JsonMember;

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
    JsonElementIterator(const JsonDocument* document, std::uint32_t node)
        : document_(document), node_(node) {}
    // Over the text of the packed array at node `array`, from the element
    // whose text starts at `offset`; the end is one past the closing bracket.
    JsonElementIterator(const JsonDocument* document, std::uint32_t array, std::uint32_t offset)
        : document_(document), node_(array), offset_(offset) {}
    JsonValue operator*() const;
    JsonElementIterator& operator++();
    JsonElementIterator operator++(int) { auto old = *this; ++*this; return old; }
    bool operator==(const JsonElementIterator& other) const {
        return node_ == other.node_ && offset_ == other.offset_;
    }

private:
    const JsonDocument* document_ = nullptr;
    std::uint32_t node_ = 0;    // over nodes: the current element's node; else the array's
    std::uint32_t offset_ = 0;  // in a packed array: where the current element's text starts
};

// Iterates the members of an object in name order.
class JsonMemberIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = JsonMember;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = JsonMember;

    JsonMemberIterator() = default;
    // Over members laid out in name order, from the name node `node`.
    JsonMemberIterator(const JsonDocument* document, std::uint32_t node) : document_(document), node_(node) {}
    // Over the members of the object at node `object` in the order `code`
    // (kMemberOrderCode's low bits) gives; the end has code 0.
    JsonMemberIterator(const JsonDocument* document, std::uint32_t object, std::uint32_t code)
        : document_(document), node_(object), code_(code) {}
    // Over the member index of the object at node `object`, from `entry` on.
    JsonMemberIterator(const JsonDocument* document, std::uint32_t object, const std::uint32_t* entry)
        : document_(document), node_(object), entry_(entry) {}
    // Over the values of an object that shares its names, from the value
    // node `value` and its name `name` in the shared list on.
    JsonMemberIterator(const JsonDocument* document, std::uint32_t value, const detail::JsonNode* name)
        : document_(document), node_(value), name_(name) {}
    JsonMember operator*() const;
    JsonMemberIterator& operator++();
    JsonMemberIterator operator++(int) { auto old = *this; ++*this; return old; }
    bool operator==(const JsonMemberIterator& other) const {
        return node_ == other.node_ && code_ == other.code_ && entry_ == other.entry_ && name_ == other.name_;
    }

private:
    std::uint32_t name_node() const;

    const JsonDocument* document_ = nullptr;
    std::uint32_t node_ = 0;                 // in name order: the current name node; by shared
                                             // names: the current value node; else the object's
    const std::uint32_t* entry_ = nullptr;   // through an index: the current entry
    std::uint32_t code_ = 0;                 // by a code: the members still to come
    const detail::JsonNode* name_ = nullptr; // by shared names: the current name
};

template <class Iterator>
struct JsonRange {
    Iterator first, last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
    bool empty() const { return first == last; }
};

// A value inside a JsonDocument; valid while the document lives and is not moved.
class JsonValue {
public:
    JsonValue(const JsonDocument* document, std::uint32_t node) : document_(document), node_(node) {}

    JsonKind kind() const;
    bool is_number() const;

    // The value of a boolean.
    bool boolean() const;

    // A string: its bytes after escapes (valid UTF-8). A number: its text as
    // written in the JSON text. Empty for other kinds.
    std::string_view text() const;

    // Whether this is a string whose bytes are all printable ASCII (0x20-0x7E)
    // other than '"' and '\\', so that it reads the same in any quoted form.
    // May say no for such a string that was written with escapes.
    bool is_plain_text() const;
    // Whether this is a number written with a fraction part ("2.50").
    bool has_fraction() const;
    // Whether this is a number written with an exponent part ("1e3").
    bool has_exponent() const;

    // The value of an unsigned_integer.
    std::uint64_t unsigned_value() const;
    // The value of a negative_integer.
    std::int64_t negative_value() const;
    // Any number rounded to the nearest double (always finite: the reader
    // rejects texts with numbers too large for a double).
    double double_value() const;

    // The elements of an array; empty for other kinds.
    JsonRange<JsonElementIterator> elements() const;
    // For an array written without white space whose elements are all
    // integers of at most 18 digits, negative integers or plain text strings
    // (see is_plain_text): its text between the brackets, such as
    // `1,-2,"a"`. Empty for any other value.
    std::string_view simple_elements_text() const;
    // The members of an object, sorted by name bytes, one per name; empty for
    // other kinds.
    JsonRange<JsonMemberIterator> members() const;
    // Calls visit(const JsonMember&) for each member of an object in name
    // order, as members() gives them, while it returns true; returns false if
    // it stopped. A loop of its own for each layout of the tree: for loops
    // over many values.
    template <class Visit>
    bool for_each_member(Visit&& visit) const;
    // The value of the member `name` of an object, if there is one.
    std::optional<JsonValue> find(std::string_view name) const;

    const JsonDocument& document() const { return *document_; }

private:
    friend class JsonElementIterator;
    // The element of the packed array at node `array` whose text starts at `offset`.
    JsonValue(const JsonDocument* document, std::uint32_t array, std::uint32_t offset)
        : document_(document), node_(array), element_(offset) {}
    const detail::JsonNode& node() const;
    JsonKind element_kind() const;
    std::string_view element_text() const;

    const JsonDocument* document_;
    std::uint32_t node_;  // its node, or for an element of a packed array the array's
    // For an element of a packed array: the offset of its text (a '[' comes
    // before it, so never 0); 0 for a value with a node of its own.
    std::uint32_t element_ = 0;
};

struct JsonMember {
    std::string_view name;
    JsonValue value;
    bool plain_name = false;  // whether the name is plain text (see JsonValue::is_plain_text)
};

// A parsed JSON text. Owns the text, whose strings were decoded in place.
class JsonDocument {
public:
    JsonDocument(JsonDocument&&) = default;
    JsonDocument& operator=(JsonDocument&&) = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    JsonValue root() const { return JsonValue(this, 0); }

    // Size of the JSON text it was read from.
    std::size_t text_size() const { return text_.size(); }
    // Nodes of the tree: one per kept value, but the elements of packed
    // arrays and the names of objects that share them (for tests and
    // measurements).
    std::size_t node_count() const { return node_count_; }

private:
    friend class JsonValue;
    friend class JsonElementIterator;
    friend class JsonMemberIterator;
    friend class JsonReader;
    friend Result<JsonDocument> parse_json(std::string text);
    JsonDocument() = default;

    // The member with the name node `name` and the value node `value`.
    JsonMember member(const detail::JsonNode& name, std::uint32_t value) const {
        return {{text_.data() + (name.data & detail::kOffsetMask), detail::upper_of(name)},
                JsonValue(this, value),
                (name.data & detail::kPlainText) != 0};
    }
    // Where the text of the element of a packed array that starts at
    // `offset` ends: past its closing quotation mark or its last digit.
    std::uint32_t packed_element_end(std::uint32_t offset) const;

    std::string text_;
    // Each container before its contents; the members of an object laid out
    // as its node tells (see kLayoutMask).
    std::unique_ptr<detail::JsonNode[]> nodes_;
    std::size_t node_count_ = 0;
    // Per indexed object: its member count, then the distance from its node to
    // each of its members' name nodes, in name order.
    std::vector<std::uint32_t> members_;
    // Per list of shared names: a node whose tag is their count, then their
    // name nodes in name order.
    std::vector<detail::JsonNode> shared_names_;
};

// Largest JSON text the reader accepts (its offsets and lengths take 28 bits).
inline constexpr std::size_t kMaxJsonTextSize = (std::size_t{1} << 28) - 1;

// Reads `text`, taking it over. Fails when it is not one well-formed JSON
// value, its strings not valid UTF-8 (lone surrogate escapes included), or a
// number too large in magnitude for a double, with the message
// "<problem> at offset <byte offset>", such as "Invalid value. at offset 0".
Result<JsonDocument> parse_json(std::string text);

// --- Inline definitions of the accessors the conversion calls per value ---

inline const detail::JsonNode& JsonValue::node() const { return document_->nodes_[node_]; }

inline JsonKind JsonValue::kind() const { return element_ ? element_kind() : detail::kind_of(node()); }

inline bool JsonValue::is_number() const {
    JsonKind k = kind();
    return k == JsonKind::unsigned_integer || k == JsonKind::negative_integer || k == JsonKind::floating_point;
}

inline bool JsonValue::boolean() const { return kind() == JsonKind::boolean && detail::upper_of(node()) != 0; }

inline std::string_view JsonValue::text() const {
    if (element_) return element_text();
    if (kind() != JsonKind::string && !is_number()) return {};
    return {document_->text_.data() + (node().data & detail::kOffsetMask), detail::upper_of(node())};
}

inline bool JsonValue::is_plain_text() const {
    if (element_) return document_->text_[element_] == '"';  // elements of packed arrays have no escapes
    return kind() == JsonKind::string && (node().data & detail::kPlainText) != 0;
}

// Elements of packed arrays are integers: neither fraction nor exponent.
inline bool JsonValue::has_fraction() const {
    return !element_ && is_number() && (node().data & detail::kHasFraction) != 0;
}

inline bool JsonValue::has_exponent() const {
    return !element_ && is_number() && (node().data & detail::kHasExponent) != 0;
}

inline JsonRange<JsonElementIterator> JsonValue::elements() const {
    if (element_) return {};
    const detail::JsonNode& n = node();
    if (detail::kind_of(n) != JsonKind::array) return {};
    if (n.data & detail::kPackedArray) {
        const detail::JsonNode& text = (&n)[1];
        return {{document_, node_, text.data}, {document_, node_, text.data + detail::upper_of(text) + 1}};
    }
    return {{document_, node_ + 1}, {document_, node_ + detail::upper_of(n)}};
}

inline std::string_view JsonValue::simple_elements_text() const {
    if (element_ || !detail::is_packed_array(node())) return {};
    const detail::JsonNode& text = (&node())[1];
    return {document_->text_.data() + text.data, detail::upper_of(text)};
}

inline JsonRange<JsonMemberIterator> JsonValue::members() const {
    if (kind() != JsonKind::object) return {};
    const std::uint32_t data = node().data;
    const std::uint32_t end = node_ + detail::upper_of(node());
    if (data == detail::kInNameOrder) return {{document_, node_ + 1}, {document_, end}};
    switch (data & detail::kLayoutMask) {
    case detail::kMemberOrderCode:
        return {{document_, node_, data & ~detail::kLayoutMask}, {document_, node_, std::uint32_t{0}}};
    case detail::kSharedNames: {
        const detail::JsonNode* names = document_->shared_names_.data() + (data & ~detail::kLayoutMask);
        return {{document_, node_ + 1, names + 1}, {document_, end, names + 1 + names->tag}};
    }
    default: {
        const std::uint32_t* entry = document_->members_.data() + data;
        const std::uint32_t* last = entry + 1 + *entry;
        return {{document_, node_, entry + 1}, {document_, node_, last}};
    }
    }
}

inline JsonValue JsonElementIterator::operator*() const {
    return offset_ ? JsonValue(document_, node_, offset_) : JsonValue(document_, node_);
}

inline JsonElementIterator& JsonElementIterator::operator++() {
    // In a packed array, one byte (a comma or the closing bracket) follows each element.
    if (offset_) offset_ = document_->packed_element_end(offset_) + 1;
    else node_ += detail::span_of(document_->nodes_[node_]);
    return *this;
}

inline std::uint32_t JsonMemberIterator::name_node() const {
    if (entry_) return node_ + *entry_;
    if (!code_) return node_;
    // Walks over the members before this one in text order: at most seven.
    std::uint32_t name = node_ + 1;
    for (std::uint32_t place = (code_ >> 4) & 7; place > 0; --place)
        name += 1 + detail::span_of(document_->nodes_[name + 1]);
    return name;
}

inline JsonMember JsonMemberIterator::operator*() const {
    if (name_) return document_->member(*name_, node_);
    std::uint32_t name = name_node();
    return document_->member(document_->nodes_[name], name + 1);
}

inline JsonMemberIterator& JsonMemberIterator::operator++() {
    if (name_) {
        node_ += detail::span_of(document_->nodes_[node_]);
        ++name_;
    } else if (code_) {
        std::uint32_t left = (code_ & 15) - 1;
        code_ = left ? (code_ >> 7) << 4 | left : 0;
    } else if (entry_) {
        ++entry_;
    } else {
        node_ += 1 + detail::span_of(document_->nodes_[node_ + 1]);
    }
    return *this;
}

namespace detail {
// Members through an index are visited out of text order, each somewhere else
// in memory: the nodes of a member a few places ahead, and then its text and
// the rest of its nodes, are asked for ahead of time, so that the waits for
// memory overlap. `entry` is the current entry of the index of the object at
// node `object`, `last` the index's end.
QBT_ALWAYS_INLINE void look_ahead(const JsonNode* nodes, const char* text, std::uint32_t object,
                                        const std::uint32_t* entry, const std::uint32_t* last) {
    constexpr std::ptrdiff_t kNodesAhead = 8;
    constexpr std::ptrdiff_t kTextAhead = 4;
    std::ptrdiff_t left = last - entry;
    if (left > kNodesAhead) prefetch(&nodes[object + entry[kNodesAhead]]);
    if (left <= kTextAhead) return;
    const JsonNode* ahead = &nodes[object + entry[kTextAhead]];
    std::uint32_t nodes_left = 1 + span_of(ahead[1]);
    const char* ahead_text = text + (ahead->data & kOffsetMask);
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(nodes_left / 8 + 1, 8); ++k) prefetch(ahead + 8 * k);
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(nodes_left / 4 + 1, 8); ++k) prefetch(ahead_text + 64 * k);
}
}  // namespace detail

// One loop for the four layouts, with the document's arrays in locals: the
// output a visitor writes cannot be assumed apart from anything reached
// through a pointer, so these would be read again for every member. (One
// loop, not one per layout: the visitor is then inlined once, and each
// object's members take the same branches.)
template <class Visit>
bool JsonValue::for_each_member(Visit&& visit) const {
    if (kind() != JsonKind::object) return true;
    const detail::JsonNode* nodes = document_->nodes_.get();
    const char* text = document_->text_.data();
    const std::uint32_t data = node().data;
    const std::uint32_t layout = data == detail::kInNameOrder ? detail::kInNameOrder : data & detail::kLayoutMask;
    const bool in_order = layout == detail::kInNameOrder || layout == detail::kSharedNames;
    std::uint32_t next = node_ + 1;  // in name order: the next member's first node
    const std::uint32_t end = node_ + detail::upper_of(node());
    const detail::JsonNode* shared = nullptr;        // by shared names: the next name
    std::uint32_t places[detail::kMaxCodedMembers];  // by a code: the name nodes in text order,
    std::uint32_t left = 0;                          // the members still to come
    std::uint32_t order = 0;                         // and their places
    const std::uint32_t* entry = nullptr;            // through an index: the current entry
    const std::uint32_t* last = nullptr;             // and the end of the index
    if (layout == detail::kSharedNames) {
        shared = document_->shared_names_.data() + (data & ~detail::kLayoutMask) + 1;
    } else if (layout == detail::kMemberOrderCode) {
        std::size_t count = 0;
        for (std::uint32_t name = next; name < end && count < detail::kMaxCodedMembers;
             name += 1 + detail::span_of(nodes[name + 1]))
            places[count++] = name;
        left = data & 15;
        order = (data & ~detail::kLayoutMask) >> 4;
    } else if (layout == detail::kIndexed) {
        entry = document_->members_.data() + data;
        last = entry + 1 + *entry;
        ++entry;
    }
    for (;;) {
        const detail::JsonNode* name;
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
            next = value + detail::span_of(nodes[value]);
        } else if (left) {
            name = &nodes[places[order & 7]];
            value = places[order & 7] + 1;
            order >>= 3;
            --left;
        } else {
            if (entry == last) return true;
            detail::look_ahead(nodes, text, node_, entry, last);
            name = &nodes[node_ + *entry];
            value = node_ + *entry + 1;
            ++entry;
        }
        JsonMember member{{text + (name->data & detail::kOffsetMask), detail::upper_of(*name)},
                          JsonValue(document_, value),
                          (name->data & detail::kPlainText) != 0};
        if (!visit(member)) return false;
    }
}

}  // namespace qbt::packs
