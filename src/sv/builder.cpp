#include "sv/builder.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "sv/storage.hpp"

namespace qbt::sv {
namespace {

// Only texts up to this length are looked up among the recent ones: longer
// ones rarely repeat and would cost more to hash than they save.
constexpr std::size_t kRecentMaxLength = 40;

// A quick hash of a short text, eight bytes at a time.
std::size_t recent_slot(std::string_view text, std::size_t slots) {
    std::uint64_t h = text.size() * 0x9E3779B97F4A7C15ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
    }
    if (i < text.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, text.size() - i);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
    }
    return static_cast<std::size_t>(h ^ (h >> 32)) & (slots - 1);
}

std::string_view stored_text(const void* p) {
    std::uint32_t length;
    std::memcpy(&length, p, sizeof length);
    return {static_cast<const char*>(p) + sizeof length, length};
}

bool by_key(const SvEntry& a, const SvEntry& b) { return a.key < b.key; }

}  // namespace

// Sorts entries by key, keeps the last entry of each key and, unless
// `keep_nil`, drops keys whose last value is Nil. Returns the new end.
SvEntry* SvBuilder::settle(SvEntry* first, SvEntry* last, bool keep_nil) {
    if (first == last) return first;  // also an empty vector's null data
    // Lists and files written in order are already sorted with unique keys.
    bool ascending = true;
    for (SvEntry* e = first; e + 1 < last && ascending; ++e) ascending = by_key(*e, *(e + 1));
    bool distinct = ascending;
    if (!ascending) {
        if (last - first <= static_cast<std::ptrdiff_t>(Shape().keys.size())) {
            distinct = sort_by_shape(first, last);
        } else {
            std::stable_sort(first, last, by_key);
        }
    }
    SvEntry* out = first;
    for (SvEntry* e = first; e != last; ++e) {
        if (!distinct && e + 1 != last && !by_key(*e, *(e + 1))) continue;  // a later entry has this key
        if (!keep_nil && e->value.is_nil()) continue;
        *out++ = *e;
    }
    return out;
}

// Sorts a few entries stably by key, reusing the order found for the same
// key sequence before; returns whether the keys are distinct.
bool SvBuilder::sort_by_shape(SvEntry* first, SvEntry* last) {
    const auto n = static_cast<std::size_t>(last - first);
    std::uint64_t h = n;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ first[i].key.bits_) * 0x9E3779B97F4A7C15ULL;
    Shape& shape = shapes_[(h >> 40) & (shapes_.size() - 1)];
    bool known = shape.size == n;
    for (std::size_t i = 0; i < n && known; ++i) known = shape.keys[i] == first[i].key.bits_;
    if (!known) {
        // Insertion sort of the positions; stable, and no buffer needed.
        shape.size = static_cast<std::uint32_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            shape.keys[i] = first[i].key.bits_;
            std::size_t hole = i;
            for (; hole > 0 && by_key(first[i], first[shape.order[hole - 1]]); --hole)
                shape.order[hole] = shape.order[hole - 1];
            shape.order[hole] = static_cast<std::uint8_t>(i);
        }
        shape.distinct = true;
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (!by_key(first[shape.order[i]], first[shape.order[i + 1]])) shape.distinct = false;
    }
    std::array<SvEntry, 32> sorted;
    for (std::size_t i = 0; i < n; ++i) sorted[i] = first[shape.order[i]];
    std::copy(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n), first);
    return shape.distinct;
}

SvBuilder::SvBuilder() { globals_.storage_ = std::make_unique<SvStorage>(); }

const void* SvBuilder::store_string(std::string_view text) {
    std::size_t slot = 0;
    if (text.size() <= kRecentMaxLength) {
        slot = recent_slot(text, recent_.size());
        if (recent_[slot] != nullptr && stored_text(recent_[slot]) == text) return recent_[slot];
    }
    auto length = static_cast<std::uint32_t>(text.size());
    auto* p = static_cast<char*>(globals_.storage_->allocate(sizeof length + text.size(), 4));
    std::memcpy(p, &length, sizeof length);
    if (!text.empty()) std::memcpy(p + sizeof length, text.data(), text.size());
    if (text.size() <= kRecentMaxLength) recent_[slot] = p;
    return p;
}

// Values keep pointers in 48 bits, which is all a user-space address takes
// on the 64-bit systems this program runs on.
std::uint64_t SvBuilder::payload(const void* p) {
    auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    assert((bits & ~SvValue::kPayloadMask) == 0);
    return bits;
}

SvValue SvBuilder::string(std::string_view text) {
    return SvValue(SvValue::kStringTag | payload(store_string(text)));
}

SvKey SvBuilder::str_key(std::string_view text) {
    return SvKey(reinterpret_cast<std::uintptr_t>(store_string(text)));
}

SvValue SvBuilder::close_table(std::size_t mark) {
    SvEntry* first = open_entries_.data() + mark;
    SvEntry* last = settle(first, open_entries_.data() + open_entries_.size(), false);
    auto count = static_cast<std::uint64_t>(last - first);
    auto* block = static_cast<std::uint64_t*>(
        globals_.storage_->allocate(sizeof count + count * sizeof(SvEntry), 8));
    *block = count;
    if (count != 0) std::memcpy(block + 1, first, count * sizeof(SvEntry));
    open_entries_.resize(mark);
    return SvValue(SvValue::kTableTag | payload(block));
}

SvGlobals SvBuilder::finish() && {
    auto& entries = globals_.entries_;
    entries.erase(settle(entries.data(), entries.data() + entries.size(), true) - entries.data() +
                      entries.begin(),
                  entries.end());
    entries.shrink_to_fit();
    return std::move(globals_);
}

}  // namespace qbt::sv
