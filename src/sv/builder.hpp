// Builds an SvGlobals: stores strings, collects the entries of open tables
// and the globals, and turns each finished table into one block in key order.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <string_view>
#include <vector>

#include "sv/value.hpp"

namespace qbt::sv {

class SvBuilder {
public:
    SvBuilder();

    // A String value / a Str key holding `text`.
    SvValue string(std::string_view text);
    SvKey str_key(std::string_view text);
    // The Str key with the text of a String value, sharing its stored bytes.
    static SvKey key_of(SvValue string) { return SvKey(string.bits_ & SvValue::kPayloadMask); }

    // Tables are built inside out: open_table() marks where the entries of a
    // new table start, add() collects an entry (a Nil value removes the key),
    // close_table() makes the table from everything added since its mark.
    std::size_t open_table() const { return open_entries_.size(); }
    void add(SvKey key, SvValue value) { open_entries_.push_back({key, value}); }
    SvValue close_table(std::size_t mark);

    // Assigns a global; the last assignment of a name wins, also a Nil one.
    void set_global(SvKey name, SvValue value) { globals_.entries_.push_back({name, value}); }

    // The finished globals; the builder is spent afterwards.
    SvGlobals finish() &&;

private:
    // The sorting order of one sequence of keys: records of the same kind
    // repeat their keys in the same order, so each order is worked out once.
    struct Shape {
        std::uint32_t size = 0;
        bool distinct = false;  // no key occurs twice
        std::array<std::uint64_t, 32> keys{};
        std::array<std::uint8_t, 32> order{};
    };

    static std::uint64_t payload(const void* p);
    const void* store_string(std::string_view text);
    SvEntry* settle(SvEntry* first, SvEntry* last, bool keep_nil);
    bool sort_by_shape(SvEntry* first, SvEntry* last);

    SvGlobals globals_;
    std::vector<SvEntry> open_entries_;
    // Recently stored short strings by hash: the field names of a file repeat
    // in every record, and each distinct text is then stored once.
    std::array<const void*, 4096> recent_{};
    std::array<Shape, 64> shapes_{};
};

}  // namespace qbt::sv
