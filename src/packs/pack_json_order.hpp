// Member order: the pack reader puts the members of each kept object in
// name order (by the bytes of the names, only the last member of each name)
// when the object closes, its nodes still warm in the cache. The object's
// shape decides how, the first row that fits:
//
//   names  the object                         layout (json_tree::MemberLayout)
//   -----  ---------------------------------  --------------------------------
//   0-1    any                                in_name_order: nothing to sort
//   2-16   has the names, in the same text    shared_names: its values move
//          order, of the last object of 2-16  into the order found for that
//          names that closed at its depth,    object, and its names' nodes
//          and at most kMaxMovedSpan nodes    are given back; the first
//                                             object to share makes the one
//                                             list of the names
//   2-16   names in name order                in_name_order: nothing moves
//   2-8    names out of order                 order_code: nothing moves; the
//                                             order fits in the object's node
//   9-16   more than kMaxMovedSpan nodes      indexed
//   9-16   otherwise                          in_name_order, members moved
//   17+    names in name order                in_name_order: nothing moves
//   17+    more than kMaxMovedSpan nodes      indexed
//   17+    otherwise                          in_name_order, members moved
//
// Why: records of one kind follow each other with the same names in the
// same text order, and all sort the same way; so the order of up to 16
// names is found once for each run of them at a depth (a Shape) and reused,
// and sharing their names saves the tree fresh memory. An order code costs
// no move and no memory, and up to eight members fit in the object's own
// node; walks pay for it with a short walk over the members. Moving
// members costs a copy of their nodes through a scratch room of
// kMaxMovedSpan nodes; a larger object gets an index of its members in name
// order instead, which walks then follow.
//
// The orders of up to kMaxOrderedNames names are found by sorting their
// text positions (by insertion, or for names of at most seven bytes as
// plain numbers); larger objects sort their names' keys (a radix sort of
// the first eight bytes from kMinRadixSort names on, then comparisons).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/inline.hpp"
#include "base/word_scan.hpp"
#include "packs/pack_json.hpp"
#include "packs/pack_json_node.hpp"

namespace qbt::packs::json_tree {

// A member name of a kept open object, in text order. Its first sixteen
// bytes, compared as two numbers, decide most comparisons between names
// without going back to the text.
struct NameKey {
    std::uint64_t word0;   // the name's bytes 0-7, big-endian, zero past its end
    std::uint64_t word1;   // its bytes 8-15, the same way
    std::uint32_t node;    // its name node
    std::uint32_t length;  // the name's length

    // Order by the two words and, where they tell all of both names, the
    // lengths: -1, 1, or 0 when the names are the same or only their bytes
    // from 16 on can tell. (When the words are the same and both names end
    // within them, the longer name's extra bytes are zeros: the shorter name
    // comes first.)
    friend int compare_words(const NameKey& a, const NameKey& b) {
        if (a.word0 != b.word0) return a.word0 < b.word0 ? -1 : 1;
        if (a.word1 != b.word1) return a.word1 < b.word1 ? -1 : 1;
        if (a.length != b.length && a.length <= 16 && b.length <= 16) return a.length < b.length ? -1 : 1;
        return 0;
    }
};

// Eight bytes of the name of `length` bytes at `name` from byte `skip` on,
// as one big-endian number, zero past the name's end; `end` is the end of
// the text. Bytes between a decoded name and the next value may be left
// over from decoding; they are masked off like any other byte past the name.
QBT_ALWAYS_INLINE std::uint64_t name_word(const char* name, std::uint32_t length, std::uint32_t skip, const char* end) {
    if (length <= skip) return 0;
    const char* bytes = name + skip;
    std::uint32_t left = length - skip;
    if (end - bytes >= 8) {
        std::uint64_t word = word_scan::load_big_endian(bytes);
        return left >= 8 ? word : word & ~(~std::uint64_t{0} >> (8 * left));
    }
    std::uint64_t word = 0;
    for (std::uint32_t k = 0; k < 8 && k < left; ++k)
        word |= std::uint64_t{static_cast<unsigned char>(bytes[k])} << (56 - 8 * k);
    return word;
}

// The key of the name at node `node`, its `length` decoded bytes at `name`.
QBT_ALWAYS_INLINE NameKey name_key(const char* name, std::uint32_t length, std::uint32_t node, const char* end) {
    return {name_word(name, length, 0, end), name_word(name, length, 8, end), node, length};
}

// Puts the members of the objects of a tree in name order as the reader
// closes them (see the table above). Keeps what it learns from one object
// for the next: the shapes by depth, and its working memory.
class MemberOrder {
public:
    explicit MemberOrder(Tree& tree) : tree_(tree) {}

    // An object put in order: its layout and its new span.
    struct Ordered {
        ObjectLayout layout;
        std::uint32_t span;
    };

    // Puts the members of the object at node `object`, at depth `depth`,
    // in name order. It is the last value read: its nodes end at
    // `node_count`; its names are first..last in text order, which this may
    // reorder. Its members may move, and its nodes after the returned span
    // are then free.
    Ordered order(std::uint32_t object, std::size_t node_count, std::size_t depth, NameKey* first, NameKey* last);

private:
    // An object out of name order, with more names than a member order code
    // holds, is moved into name order when it closes if its contents take at
    // most this many nodes (32 KiB); a larger one gets an index.
    static constexpr std::uint32_t kMaxMovedSpan = 4096;

    // Most names an object may have for its order to be remembered.
    static constexpr std::size_t kMaxShapeNames = 16;

    // Most names of an object that is ordered by sorting its names' text
    // positions (order_names) rather than its keys.
    static constexpr std::size_t kMaxOrderedNames = 32;

    // Fewest names for which sorting starts with a radix sort.
    static constexpr std::ptrdiff_t kMinRadixSort = 256;

    // Shape::shared of names not shared yet.
    static constexpr std::uint32_t kNotShared = 0xFFFFFFFFu;

    // The names of the last object of up to kMaxShapeNames names that closed
    // at one depth, and their order.
    struct Shape {
        std::size_t count = 0;              // names; 0 until an object was seen
        bool in_order = false;              // whether the names were already in name order
        MemberOrderCode code;               // `order` as a code, for up to eight names out of order
        std::uint32_t shared = kNotShared;  // the position of the names' shared list, once there is one
        std::size_t kept = 0;               // entries of `order`
        std::array<std::uint64_t, kMaxShapeNames> word0s;
        std::array<std::uint64_t, kMaxShapeNames> word1s;
        std::array<std::uint32_t, kMaxShapeNames> offsets;  // where the names are in the text
        std::array<std::uint32_t, kMaxShapeNames> lengths;
        std::array<std::uint8_t, kMaxOrderedNames> order;  // text positions of the kept names, in name order
    };

    bool same_names(const Shape& shape, const NameKey* first, const NameKey* last) const;
    void learn_shape(Shape& shape, const NameKey* first, const NameKey* last) const;
    std::size_t order_names(const NameKey* first, const NameKey* last, std::uint8_t* order) const;
    std::size_t order_short_names(const NameKey* first, const NameKey* last, std::uint8_t* order) const;
    Ordered share_names(std::uint32_t object, const NameKey* first, Shape& shape);
    std::uint32_t add_shared_names(const NameKey* first, const Shape& shape);
    std::uint32_t move_in_order(std::uint32_t object, const NameKey* first, const std::uint8_t* order,
                                std::size_t kept);
    std::uint32_t index_in_order(std::uint32_t object, const NameKey* first, const std::uint8_t* order,
                                 std::size_t kept);
    bool in_name_order(const NameKey* first, const NameKey* last) const;
    void sort_names(NameKey* first, NameKey* last);
    void sort_by_comparing(NameKey* first, NameKey* last) const;
    void radix_sort(NameKey* first, NameKey* last);
    bool last_of_name(const NameKey* key, const NameKey* last) const;
    std::uint32_t move_into_name_order(std::uint32_t object, const NameKey* first, const NameKey* last);
    std::uint32_t index_members(std::uint32_t object, const NameKey* first, const NameKey* last);
    std::uint32_t place_contents(std::uint32_t object, const Node* end);
    Node* scratch();

    // Order of two names by their bytes: negative, zero or positive.
    int compare_names(const NameKey& a, const NameKey& b) const {
        if (int order = compare_words(a, b)) return order;
        if (a.length <= 16 && b.length <= 16) return 0;
        return name_of(a.node).compare(name_of(b.node));
    }
    std::string_view name_of(std::uint32_t node) const { return tree_.text_of(tree_.nodes[node]); }

    Tree& tree_;
    std::array<Shape, kMaxKeptDepth + 1> shapes_{};  // by depth
    std::vector<Node> scratch_;                      // an object's members on their way into name order
};

}  // namespace qbt::packs::json_tree
