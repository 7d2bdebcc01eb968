// Builds an SvGlobals: stores strings, collects the entries of open tables
// and the globals, and turns each finished table into one block in key order.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/byte_buffer.hpp"
#include "sv/scan.hpp"
#include "sv/storage.hpp"
#include "sv/value.hpp"

namespace qbt::sv {

using scan::TextHead;
using scan::text_head;

class SvBuilder {
public:
    SvBuilder();
    // A builder that keeps `input`, the bytes being parsed, and places what
    // it stores in the part of them that the parser is done with.
    explicit SvBuilder(ByteBuffer input);

    // Declares that the input before `limit` will not be read again: the
    // parser is past it, and everything taken from it is stored.
    void input_done_before(const char* limit) { storage_->reuse_input_before(limit); }

    // A String value / a Str key holding `text`, whose head is `head`.
    SvValue string(std::string_view text, TextHead head) {
        return SvValue(SvValue::kStringTag | payload(store_string(text, head)));
    }
    SvValue string(std::string_view text) { return string(text, text_head(text.data(), text.size(), text.size())); }
    SvKey str_key(std::string_view text, TextHead head) { return SvKey(payload(store_string(text, head))); }
    SvKey str_key(std::string_view text) { return str_key(text, text_head(text.data(), text.size(), text.size())); }
    // The Str key with the text of a String value, sharing its stored bytes.
    static SvKey key_of(SvValue string) { return SvKey(string.bits_ & SvValue::kPayloadMask); }

    // Tables are built inside out: open_table() marks where the entries of a
    // new table start, add() collects an entry (a Nil value removes the key),
    // close_table() makes the table from everything added since its mark.
    // `nil_added` tells whether any of those entries may have a Nil value;
    // when none has, their values need no test.
    std::size_t open_table() const { return open_entries_.size(); }
    void add(SvKey key, SvValue value) { open_entries_.push_back({key, value}); }
    SvValue close_table(std::size_t mark, bool nil_added);

    // The key order that the last close_table() of a small table (a record)
    // worked out, and close_table() for a table whose keys are, one by one,
    // those of the table that `same_keys_as` was taken from: its order is
    // used again without comparing the keys, as long as the builder still
    // holds it.
    struct KeyOrder {
        const void* shape = nullptr;
        std::uint64_t stamp = 0;
    };
    KeyOrder last_key_order() const { return last_order_; }
    SvValue close_table(std::size_t mark, bool nil_added, KeyOrder same_keys_as);

    // Assigns a global; the last assignment of a name wins, also a Nil one.
    void set_global(SvKey name, SvValue value) { globals_.entries_.push_back({name, value}); }

    // The finished globals; the builder is spent afterwards.
    SvGlobals finish() &&;

private:
    // Records of one kind repeat their keys in the same order, so the sorting
    // order of each short key sequence is worked out once and then looked up.
    static constexpr std::size_t kMaxShape = 32;
    struct Shape {
        std::uint64_t stamp = 0;  // when it was worked out: a count of shapes worked out
        std::uint32_t size = 0;
        bool distinct = false;  // no key occurs twice
        std::array<std::uint64_t, kMaxShape> keys{};
        std::array<std::uint8_t, kMaxShape> order{};
    };

    // A recently stored short text, found again by its head and length.
    // Texts of up to kRecentMaxLength bytes are looked up: longer ones rarely
    // repeat and would cost more to compare than they save.
    static constexpr std::size_t kRecentMaxLength = 40;
    struct Recent {
        TextHead head;
        std::size_t length = ~std::size_t{0};  // no text has this length
        const void* stored = nullptr;
    };
    static constexpr int kRecentBits = 10;

    // Values keep pointers in 48 bits, which is all a user-space address
    // takes on the 64-bit systems this program runs on.
    static std::uint64_t payload(const void* p) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    }
    // The stored copy of `text`: a recent one with the same bytes, or a new one.
    const void* store_string(std::string_view text, TextHead head) {
        if (text.size() > kRecentMaxLength) return store_new_string(text);
        Recent& recent = recent_[recent_slot(text, head)];
        if (recent.length == text.size() && recent.head.first == head.first && recent.head.second == head.second &&
            (text.size() <= 2 * scan::kWordBytes || same_tail(recent.stored, text)))
            return recent.stored;
        recent = {head, text.size(), store_new_string(text)};
        return recent.stored;
    }
    static std::size_t recent_slot(std::string_view text, TextHead head) {
        scan::Word h = (head.first * 0x9E37'79B9'7F4A'7C15ULL) ^ (head.second * 0xFF51'AFD7'ED55'8CCDULL) ^ text.size();
        // Long texts that share their head still differ in their last bytes.
        if (text.size() > 2 * scan::kWordBytes)
            h ^= scan::load(text.data() + text.size() - scan::kWordBytes) * 0xC4CE'B9FE'1A85'EC53ULL;
        return static_cast<std::size_t>((h * 0x9E37'79B9'7F4A'7C15ULL) >> (64 - kRecentBits));
    }
    static bool same_tail(const void* stored, std::string_view text);
    const void* store_new_string(std::string_view text);
    // An entry of a table being sorted: see sort_entries().
    struct Ranked {
        std::uint64_t rank;
        std::uint32_t position;
        std::uint32_t text;  // 0 for an Int key, 1 for a Str key
    };

    static bool key_less(SvKey a, SvKey b);
    static bool same_key(SvKey a, SvKey b);
    static bool strictly_ascending(const SvEntry* entries, std::size_t n);
    template <class At>
    static std::size_t emit(At at, std::size_t n, bool distinct, SvEntry* out);
    const Shape& shape_of(const SvEntry* first, std::size_t n);
    SvValue write_table(std::size_t mark, bool nil_added, const Shape* known);
    std::size_t sort_entries(const SvEntry* first, std::size_t n, bool keep_nil, SvEntry* out);
    void sort_ranked();

    SvGlobals globals_;
    SvStorage* storage_;  // the globals' own
    std::vector<SvEntry> open_entries_;
    std::vector<Ranked> ranked_, ranked_scratch_;
    // Recently stored short texts by hash: the field names of a file repeat
    // in every record, and each distinct text is then stored once.
    std::array<Recent, std::size_t{1} << kRecentBits> recent_{};
    std::array<Shape, 64> shapes_{};
    std::uint64_t shapes_made_ = 0;
    KeyOrder last_order_;
};

}  // namespace qbt::sv
