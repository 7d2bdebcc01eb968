// The pack reader: strict JSON (RFC 8259) into a compact, read-only value tree.
//
// The tree keeps what the Lua conversion needs and nothing more: objects with
// their members sorted by the bytes of their names (a repeated name keeps its
// last value), numbers in three sub-kinds, strings as UTF-8 after escapes.
// Values deeper than 8 (the root has depth 0), the conversion's limit, are
// read and checked but not kept: the depth-8 array or object that holds them
// becomes a `too_deep` marker, which the conversion rejects. Memory stays a
// small multiple of the text whatever the nesting: one bit per open array or
// object, 8 bytes per kept value, strings decoded in place inside the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// One value of the tree, 8 bytes. Containers come before their contents and
// know where those end; an object's member names are string values, each
// followed by its member's value.
struct JsonNode {
    std::uint32_t tag;   // kind in the low 4 bits; above them: a string's or number's
                         // length, a container's end (the node after its contents),
                         // a boolean's value
    std::uint32_t data;  // a string's or number's offset in the text, an object's
                         // position in the member index
};
inline constexpr std::uint32_t kKindBits = 4;
inline JsonKind kind_of(const JsonNode& node) {
    return static_cast<JsonKind>(node.tag & ((1u << kKindBits) - 1));
}
inline std::uint32_t upper_of(const JsonNode& node) { return node.tag >> kKindBits; }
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
    JsonElementIterator(const JsonDocument* document, std::uint32_t node)
        : document_(document), node_(node) {}
    JsonValue operator*() const;
    JsonElementIterator& operator++();
    JsonElementIterator operator++(int) { auto old = *this; ++*this; return old; }
    bool operator==(const JsonElementIterator& other) const { return node_ == other.node_; }

private:
    const JsonDocument* document_ = nullptr;
    std::uint32_t node_ = 0;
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
    JsonMemberIterator(const JsonDocument* document, const std::uint32_t* entry)
        : document_(document), entry_(entry) {}
    JsonMember operator*() const;
    JsonMemberIterator& operator++() { ++entry_; return *this; }
    JsonMemberIterator operator++(int) { auto old = *this; ++entry_; return old; }
    bool operator==(const JsonMemberIterator& other) const { return entry_ == other.entry_; }

private:
    const JsonDocument* document_ = nullptr;
    const std::uint32_t* entry_ = nullptr;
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

    // The value of an unsigned_integer.
    std::uint64_t unsigned_value() const;
    // The value of a negative_integer.
    std::int64_t negative_value() const;
    // Any number rounded to the nearest double (always finite: the reader
    // rejects texts with numbers too large for a double).
    double double_value() const;

    // The elements of an array; empty for other kinds.
    JsonRange<JsonElementIterator> elements() const;
    // The members of an object, sorted by name bytes, one per name; empty for
    // other kinds.
    JsonRange<JsonMemberIterator> members() const;
    // The value of the member `name` of an object, if there is one.
    std::optional<JsonValue> find(std::string_view name) const;

    const JsonDocument& document() const { return *document_; }

private:
    const detail::JsonNode& node() const;

    const JsonDocument* document_;
    std::uint32_t node_;
};

struct JsonMember {
    std::string_view name;
    JsonValue value;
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
    // Values kept in the tree (for tests and measurements).
    std::size_t node_count() const { return nodes_.size(); }

private:
    friend class JsonValue;
    friend class JsonElementIterator;
    friend class JsonMemberIterator;
    friend class JsonReader;
    friend Result<JsonDocument> parse_json(std::string text);
    JsonDocument() = default;

    std::string text_;
    std::vector<detail::JsonNode> nodes_;  // in document order, each container before its contents
    std::vector<std::uint32_t> members_;   // per object: member count, then its name nodes in order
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

inline JsonKind JsonValue::kind() const { return detail::kind_of(node()); }

inline bool JsonValue::is_number() const {
    JsonKind k = kind();
    return k == JsonKind::unsigned_integer || k == JsonKind::negative_integer || k == JsonKind::floating_point;
}

inline bool JsonValue::boolean() const { return kind() == JsonKind::boolean && detail::upper_of(node()) != 0; }

inline std::string_view JsonValue::text() const {
    if (kind() != JsonKind::string && !is_number()) return {};
    return {document_->text_.data() + node().data, detail::upper_of(node())};
}

inline JsonRange<JsonElementIterator> JsonValue::elements() const {
    if (kind() != JsonKind::array) return {};
    return {{document_, node_ + 1}, {document_, detail::upper_of(node())}};
}

inline JsonRange<JsonMemberIterator> JsonValue::members() const {
    if (kind() != JsonKind::object) return {};
    const std::uint32_t* entry = document_->members_.data() + node().data;
    return {{document_, entry + 1}, {document_, entry + 1 + *entry}};
}

inline JsonValue JsonElementIterator::operator*() const { return JsonValue(document_, node_); }

inline JsonElementIterator& JsonElementIterator::operator++() {
    const detail::JsonNode& node = document_->nodes_[node_];
    JsonKind kind = detail::kind_of(node);
    bool container = kind == JsonKind::array || kind == JsonKind::object || kind == JsonKind::too_deep;
    node_ = container ? detail::upper_of(node) : node_ + 1;
    return *this;
}

inline JsonMember JsonMemberIterator::operator*() const {
    const detail::JsonNode& name = document_->nodes_[*entry_];
    return {{document_->text_.data() + name.data, detail::upper_of(name)}, JsonValue(document_, *entry_ + 1)};
}

}  // namespace qbt::packs
