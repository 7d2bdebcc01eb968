#include "packs/pack_json_node.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qbt::packs::json_tree {
namespace {

// Each layout comes back as it was made, with the largest values it holds,
// and the span beside it is left alone.
TEST(PackJsonNodeTest, ObjectLayoutsDecodeAsTheyWereMade) {
    const std::uint32_t largest = (1u << 30) - 1;
    const ObjectLayout layouts[] = {
        {MemberLayout::in_name_order, 0},
        {MemberLayout::indexed, 0},
        {MemberLayout::indexed, largest},
        {MemberLayout::shared_names, 7},
        {MemberLayout::shared_names, largest},
        {MemberLayout::order_code, MemberOrderCode(0x0FFFFFF8).bits()},  // eight places of 7
    };
    for (const ObjectLayout& layout : layouts) {
        for (std::uint32_t span : {1u, 2u, kMaxOffset}) {
            const Node node = object_node(span, layout);
            EXPECT_EQ(kind_of(node), JsonKind::object);
            EXPECT_EQ(span_of(node), span);
            EXPECT_EQ(object_layout(node).kind, layout.kind) << layout.value;
            EXPECT_EQ(object_layout(node).value, layout.value) << static_cast<std::uint32_t>(layout.kind);
        }
    }
}

// A code walked member by member gives the places it was made of, in order.
TEST(PackJsonNodeTest, MemberOrderCodesGiveBackTheirPlaces) {
    const std::vector<std::vector<std::uint8_t>> orders = {
        {0}, {1, 0}, {2, 0, 1}, {7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, {3, 7, 0}};
    for (const auto& places : orders) {
        MemberOrderCode code = MemberOrderCode::of(places.data(), places.size());
        EXPECT_EQ(code.count(), places.size());
        std::vector<std::uint8_t> walked;
        for (; !code.empty(); code = code.rest()) walked.push_back(static_cast<std::uint8_t>(code.next_place()));
        EXPECT_EQ(walked, places);
    }
}

// Flags that share a bit (a string's plainness, a number's exponent, a
// packed array) stay apart from the text offsets they sit beside.
TEST(PackJsonNodeTest, FlagsAndOffsetsKeepToTheirOwnBits) {
    for (bool plain : {false, true}) {
        const Node string = string_node(kMaxOffset, 5, plain);
        EXPECT_EQ(kind_of(string), JsonKind::string);
        EXPECT_EQ(text_offset(string), kMaxOffset);
        EXPECT_EQ(text_length(string), 5u);
        EXPECT_EQ(string_is_plain(string), plain);
    }
    for (bool fraction : {false, true}) {
        for (bool exponent : {false, true}) {
            NumberParts parts;
            if (fraction) parts.add_fraction();
            if (exponent) parts.add_exponent();
            EXPECT_EQ(parts.integer(), !fraction && !exponent);
            EXPECT_EQ(parts.exponent(), exponent);
            const Node number = number_node(JsonKind::floating_point, 12345, kMaxOffset, parts);
            EXPECT_EQ(kind_of(number), JsonKind::floating_point);
            EXPECT_EQ(text_offset(number), 12345u);
            EXPECT_EQ(text_length(number), kMaxOffset);
            EXPECT_EQ(number_has_fraction(number), fraction);
            EXPECT_EQ(number_has_exponent(number), exponent);
        }
    }
    const Node packed = packed_array_node(kMaxOffset);
    EXPECT_TRUE(is_packed_array(packed));
    EXPECT_EQ(bracket_offset(packed), kMaxOffset);
    EXPECT_EQ(span_of(packed), 2u);
    const Node array = array_node(3, kMaxOffset);
    EXPECT_FALSE(is_packed_array(array));
    EXPECT_EQ(bracket_offset(array), kMaxOffset);
    EXPECT_FALSE(is_packed_array(string_node(1, 1, true)));  // same bit, not an array
    EXPECT_EQ(span_of(too_deep_node()), 1u);
    EXPECT_TRUE(boolean_of(literal_node(JsonKind::boolean, true)));
    EXPECT_FALSE(boolean_of(literal_node(JsonKind::boolean, false)));
}

}  // namespace
}  // namespace qbt::packs::json_tree
