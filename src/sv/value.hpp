// The value tree of a SavedVariables file: five kinds of value, tables with
// integer or text keys in a fixed order, and the globals of one file.
//
// Layout: a value is one 64-bit word. Numbers are stored as their own bits
// (always finite); the other kinds live in the NaN space, strings and tables
// as a pointer into the storage of the SvGlobals they were parsed into. A
// table entry (key and value) is 16 bytes, and a table's entries lie in one
// block in key order. Dropping the SvGlobals releases the whole tree; values,
// keys and tables are handles that are valid as long as it lives.
#pragma once

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qbt::sv {

class SvTable;
class SvStorage;

enum class SvKind : std::uint8_t { Nil, Bool, Number, String, Table };

class SvValue {
public:
    // Nil.
    constexpr SvValue() = default;
    static SvValue boolean(bool b) { return SvValue(kBoolTag | (b ? 1 : 0)); }
    // `n` must be finite: the non-finite bit patterns encode the other kinds.
    static SvValue number(double n) {
        assert(std::isfinite(n));
        return SvValue(std::bit_cast<std::uint64_t>(n));
    }

    SvKind kind() const {
        if ((bits_ & kExponentMask) != kExponentMask) return SvKind::Number;
        switch (bits_ >> 48) {
            case kBoolTag >> 48: return SvKind::Bool;
            case kStringTag >> 48: return SvKind::String;
            case kTableTag >> 48: return SvKind::Table;
            default: return SvKind::Nil;
        }
    }
    bool is_nil() const { return bits_ == kNilTag; }
    bool is_table() const { return (bits_ >> 48) == (kTableTag >> 48); }

    // The payload of the value's own kind; calling one for another kind is
    // a programming error (checked by assertions).
    bool as_bool() const;
    double as_number() const;
    std::string_view as_string() const;
    SvTable as_table() const;

    // Same kind and payload; strings compare by content, tables by identity.
    friend bool operator==(SvValue a, SvValue b);

private:
    friend class SvBuilder;
    static constexpr std::uint64_t kNilTag = 0xFFF9'0000'0000'0000ULL;
    static constexpr std::uint64_t kBoolTag = 0xFFFA'0000'0000'0000ULL;
    static constexpr std::uint64_t kStringTag = 0xFFFB'0000'0000'0000ULL;
    static constexpr std::uint64_t kTableTag = 0xFFFC'0000'0000'0000ULL;
    static constexpr std::uint64_t kPayloadMask = 0x0000'FFFF'FFFF'FFFFULL;
    static constexpr std::uint64_t kExponentMask = 0x7FF0'0000'0000'0000ULL;

    constexpr explicit SvValue(std::uint64_t bits) : bits_(bits) {}
    const void* pointer() const { return reinterpret_cast<const void*>(bits_ & kPayloadMask); }

    std::uint64_t bits_ = kNilTag;
};

enum class SvKeyKind : std::uint8_t { Int, Str };

// A table key. An Int key and a Str key are never equal, whatever the text.
class SvKey {
public:
    // The Int key 0.
    SvKey() = default;
    // |i| must be below 2^62.
    static SvKey integer(std::int64_t i) { return SvKey((static_cast<std::uint64_t>(i) << 1) | 1); }

    SvKeyKind kind() const { return (bits_ & 1) != 0 ? SvKeyKind::Int : SvKeyKind::Str; }
    bool is_int() const { return (bits_ & 1) != 0; }
    std::int64_t as_int() const {
        assert(is_int());
        return static_cast<std::int64_t>(bits_) >> 1;
    }
    std::string_view as_str() const;

    friend bool operator==(SvKey a, SvKey b);
    // The fixed order: Int keys ascending, then Str keys by their bytes.
    friend bool operator<(SvKey a, SvKey b);

private:
    friend class SvBuilder;
    explicit SvKey(std::uint64_t bits) : bits_(bits) {}
    std::uint64_t bits_ = 1;
};

struct SvEntry {
    SvKey key;
    SvValue value;
};

// A table: unique keys in the fixed order, never a Nil value.
class SvTable {
public:
    SvTable() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const SvEntry* begin() const { return entries_; }
    const SvEntry* end() const { return entries_ + size_; }

    // The entry with this key, or nullptr.
    const SvEntry* find(SvKey key) const;
    const SvEntry* find(std::string_view str_key) const;
    const SvEntry* find_int(std::int64_t int_key) const;

private:
    friend class SvValue;
    friend class SvGlobals;
    SvTable(const SvEntry* entries, std::size_t size) : entries_(entries), size_(size) {}
    const SvEntry* entries_ = nullptr;
    std::size_t size_ = 0;
};

inline SvTable SvValue::as_table() const {
    assert(kind() == SvKind::Table);
    // A table block is its entry count followed by the entries.
    auto* block = static_cast<const std::uint64_t*>(pointer());
    return SvTable(reinterpret_cast<const SvEntry*>(block + 1), static_cast<std::size_t>(*block));
}

// The globals of one file by name in byte order; a global may be Nil. Owns
// the storage of every string and table reachable from it.
class SvGlobals {
public:
    SvGlobals();
    SvGlobals(SvGlobals&&) noexcept;
    SvGlobals& operator=(SvGlobals&&) noexcept;
    ~SvGlobals();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Entries whose keys are the global names (Str).
    const SvEntry* begin() const { return entries_.data(); }
    const SvEntry* end() const { return entries_.data() + entries_.size(); }

    // The global's value, or nullptr when the file does not assign it.
    const SvValue* find(std::string_view name) const;

private:
    friend class SvBuilder;
    std::unique_ptr<SvStorage> storage_;
    std::vector<SvEntry> entries_;
};

}  // namespace qbt::sv
