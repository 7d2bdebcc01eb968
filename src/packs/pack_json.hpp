// The pack reader: strict JSON (RFC 8259) into a compact, read-only value tree.
//
// The tree keeps what the Lua conversion needs and nothing more: objects with
// their members sorted by the bytes of their names (a repeated name keeps its
// last value), numbers in three sub-kinds, strings as UTF-8 after escapes.
// Values deeper than 8 (the root has depth 0), the conversion's limit, are
// read and checked but not kept: the depth-8 array or object that holds them
// becomes a `too_deep` marker, which the conversion rejects. Memory stays a
// small multiple of the text whatever the nesting: one bit per open array or
// object, at most 8 bytes per kept value (pack_json_node.hpp), strings
// decoded in place inside the text.
//
// The tree is laid out for walking it in member order: each object's members
// are put in name order when it closes, in one of four ways
// (pack_json_order.hpp). Every page of the tree is fresh memory, whose first
// touch is slow; so what the text itself can tell is not kept twice: objects
// of the same names share one list of them, and an array of integers and
// plain strings written without white space (the usual list of numbers)
// keeps no node per element: its elements are read from the text when asked
// for.
//
// The reader is pack_json.cpp; the accessors that the conversion calls per
// value are inline, in pack_json_iterators.hpp, with the iterators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "packs/pack_json_kind.hpp"
#include "packs/pack_json_node.hpp"

namespace qbt::packs {

// Depth of the deepest value the tree keeps.
inline constexpr int kMaxKeptDepth = 8;

class JsonDocument;
class JsonElementIterator;  // over an array's elements, in order
class JsonMemberIterator;   // over an object's members, in name order
struct JsonMember;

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
    // it stopped. Faster than members() for loops over many values.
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
    const json_tree::Tree& tree() const;
    const json_tree::Node& node() const;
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
    std::size_t text_size() const { return tree_.text.size(); }
    // Nodes of the tree: one per kept value, but the elements of packed
    // arrays and the names of objects that share them (for tests and
    // measurements).
    std::size_t node_count() const { return tree_.node_count; }

private:
    friend class JsonValue;
    friend class JsonElementIterator;
    friend class JsonMemberIterator;
    friend Result<JsonDocument> parse_json(std::string text);
    JsonDocument() = default;

    json_tree::Tree tree_;
};

// Largest JSON text the reader accepts (its offsets and lengths take 28 bits).
inline constexpr std::size_t kMaxJsonTextSize = json_tree::kMaxOffset;

// Reads `text`, taking it over. Fails when it is not one well-formed JSON
// value, its strings not valid UTF-8 (lone surrogate escapes included), or a
// number too large in magnitude for a double, with the message
// "<problem> at offset <byte offset>", such as "Invalid value. at offset 0".
Result<JsonDocument> parse_json(std::string text);

}  // namespace qbt::packs

// The iterators and the inline accessors, which need the classes above whole.
#include "packs/pack_json_iterators.hpp"
