#include "sv/builder.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "sv/storage.hpp"

namespace qbt::sv {
namespace {

}  // namespace

// The fixed key order. Int keys are stored as 2i + 1, so their bits compare
// as signed integers in the order of the keys.
bool SvBuilder::key_less(SvKey a, SvKey b) {
    if (a.is_int() && b.is_int()) return static_cast<std::int64_t>(a.bits_) < static_cast<std::int64_t>(b.bits_);
    if (a.is_int() || b.is_int()) return a.is_int();
    if (a.bits_ == b.bits_) return false;  // the same stored text
    return stored_string(reinterpret_cast<const void*>(a.bits_)) < stored_string(reinterpret_cast<const void*>(b.bits_));
}

bool SvBuilder::strictly_ascending(const SvEntry* entries, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i)
        if (!key_less(entries[i - 1].key, entries[i].key)) return false;
    return true;
}

SvBuilder::SvBuilder() : SvBuilder(ByteBuffer()) {}

SvBuilder::SvBuilder(ByteBuffer input) {
    globals_.storage_ = std::make_unique<SvStorage>(std::move(input));
    storage_ = globals_.storage_.get();
}

bool SvBuilder::same_tail(const void* stored, std::string_view text) {
    return stored_string(stored).substr(2 * scan::kWordBytes) == text.substr(2 * scan::kWordBytes);
}

const void* SvBuilder::store_new_string(std::string_view text) {
    auto length = static_cast<std::uint32_t>(text.size());
    auto* p = static_cast<char*>(storage_->allocate(sizeof length + text.size(), 4));
    std::memcpy(p, &length, sizeof length);
    if (!text.empty()) std::memcpy(p + sizeof length, text.data(), text.size());
    assert((payload(p) & ~SvValue::kPayloadMask) == 0);
    return p;
}

// The sorting order of a few keys: the positions of the entries in stable key
// order, worked out once for each key sequence.
const SvBuilder::Shape& SvBuilder::shape_of(const SvEntry* first, std::size_t n) {
    // The slot is picked by the size and the first and last keys, which tell
    // the kinds of record apart; the whole sequence is compared below.
    std::uint64_t h = n;
    if (n != 0) h = (h ^ first[0].key.bits_ ^ (first[n - 1].key.bits_ << 7)) * 0x9E37'79B9'7F4A'7C15ULL;
    Shape& shape = shapes_[(h >> 40) & (shapes_.size() - 1)];
    // Nearly always the same sequence: compared whole, without a branch per key.
    std::uint64_t differ = shape.size ^ n;
    for (std::size_t i = 0; i < n; ++i) differ |= shape.keys[i] ^ first[i].key.bits_;
    if (differ == 0) return shape;
    // Insertion sort of the positions; stable, and no buffer needed.
    shape.stamp = ++shapes_made_;
    shape.size = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        shape.keys[i] = first[i].key.bits_;
        std::size_t hole = i;
        for (; hole > 0 && key_less(first[i].key, first[shape.order[hole - 1]].key); --hole)
            shape.order[hole] = shape.order[hole - 1];
        shape.order[hole] = static_cast<std::uint8_t>(i);
    }
    shape.distinct = true;
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!key_less(first[shape.order[i]].key, first[shape.order[i + 1]].key)) shape.distinct = false;
    return shape;
}

// Whether two keys are the same: the same bits, or texts stored twice.
bool SvBuilder::same_key(SvKey a, SvKey b) {
    if (a.bits_ == b.bits_) return true;
    return !a.is_int() && !b.is_int() &&
           stored_string(reinterpret_cast<const void*>(a.bits_)) == stored_string(reinterpret_cast<const void*>(b.bits_));
}

// Writes the entries at(0) to at(n - 1), which are in key order, to `out`:
// of several entries with one key (unless `distinct` says there are none)
// only the last, and no Nil value. Returns how many.
template <class At>
std::size_t SvBuilder::emit(At at, std::size_t n, bool distinct, SvEntry* out) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const SvEntry& e = at(i);
        if (!distinct && i + 1 < n && same_key(e.key, at(i + 1).key)) continue;
        out[count] = e;
        count += !e.value.is_nil() ? 1 : 0;
    }
    return count;
}

// Sorts a table of any size and key order. Each entry is ranked by its kind
// of key and a number that orders keys as the fixed order does: an Int key
// plus 2^63, or a text's first eight bytes with the first byte highest
// (zeros past its end). The ranks are sorted in linear time, and only texts
// that agree in those bytes are compared whole. Equal keys keep their
// entries' order, by position, so that the last entry of a key comes last.
std::size_t SvBuilder::sort_entries(const SvEntry* first, std::size_t n, bool keep_nil, SvEntry* out) {
    ranked_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SvKey key = first[i].key;
        std::uint64_t rank;
        if (key.is_int()) {
            rank = static_cast<std::uint64_t>(key.as_int()) ^ (std::uint64_t{1} << 63);
        } else {
            const std::string_view text = stored_string(reinterpret_cast<const void*>(key.bits_));
            // load() puts the first byte lowest; swapped, it is highest.
            rank = scan::swap_bytes(scan::text_head(text.data(), text.size(), text.size()).first);
        }
        ranked_[i] = {rank, static_cast<std::uint32_t>(i), key.is_int() ? 0U : 1U};
    }
    sort_ranked();
    // Texts with the same first eight bytes: ordered by their whole text,
    // then by position.
    auto same_rank = [](const Ranked& a, const Ranked& b) { return a.text == b.text && a.rank == b.rank; };
    for (auto run = ranked_.begin(); run != ranked_.end();) {
        auto run_end = std::find_if_not(run + 1, ranked_.end(), [&](const Ranked& r) { return same_rank(*run, r); });
        if (run->text != 0 && run_end - run > 1) {
            std::sort(run, run_end, [first](const Ranked& a, const Ranked& b) {
                const SvKey ka = first[a.position].key, kb = first[b.position].key;
                if (!same_key(ka, kb)) return key_less(ka, kb);
                return a.position < b.position;
            });
        }
        run = run_end;
    }
    // Entries of one key lie next to each other now, its last entry last.
    // Keys of different ranks differ, so only those of one rank need their
    // texts compared, which would mean a cache miss for each.
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const SvEntry& e = first[ranked_[i].position];
        if (i + 1 < n && same_rank(ranked_[i], ranked_[i + 1]) && same_key(e.key, first[ranked_[i + 1].position].key))
            continue;
        out[count] = e;
        count += keep_nil || !e.value.is_nil() ? 1 : 0;
    }
    return count;
}

// Sorts ranked_ by kind of key, then rank, keeping the order of entries that
// agree in both: a radix sort, least significant byte first, that passes
// over the bytes in which the entries differ.
void SvBuilder::sort_ranked() {
    if (ranked_.size() < 256) {  // too few to pay for the counting
        std::sort(ranked_.begin(), ranked_.end(), [](const Ranked& a, const Ranked& b) {
            if (a.text != b.text) return a.text < b.text;
            if (a.rank != b.rank) return a.rank < b.rank;
            return a.position < b.position;
        });
        return;
    }
    constexpr int kDigits = 9;  // the rank's eight bytes, then the kind
    auto digit = [](const Ranked& r, int d) {
        return d < 8 ? static_cast<std::size_t>((r.rank >> (8 * d)) & 0xFF) : r.text;
    };
    std::array<std::array<std::uint32_t, 256>, kDigits> counts{};
    for (const Ranked& r : ranked_)
        for (int d = 0; d < kDigits; ++d) ++counts[d][digit(r, d)];
    ranked_scratch_.resize(ranked_.size());
    for (int d = 0; d < kDigits; ++d) {
        auto& count = counts[d];
        if (ranked_.empty() || count[digit(ranked_[0], d)] == ranked_.size()) continue;
        std::uint32_t start = 0;
        for (std::uint32_t& c : count) start += std::exchange(c, start);
        for (const Ranked& r : ranked_) ranked_scratch_[count[digit(r, d)]++] = r;
        ranked_.swap(ranked_scratch_);
    }
}

// A table block is its entry count followed by the entries, written once:
// records and short lists through the order of their key sequence, long
// lists (already in order) as they are, other tables through a sort.
SvValue SvBuilder::close_table(std::size_t mark, bool nil_added) { return write_table(mark, nil_added, nullptr); }

SvValue SvBuilder::close_table(std::size_t mark, bool nil_added, KeyOrder same_keys_as) {
    // The shape is still the one worked out then unless its slot has been
    // given to another key sequence since, which changed its stamp.
    const auto* shape = static_cast<const Shape*>(same_keys_as.shape);
    const bool kept = shape != nullptr && shape->stamp == same_keys_as.stamp &&
                      shape->size == open_entries_.size() - mark;
    return write_table(mark, nil_added, kept ? shape : nullptr);
}

// close_table(), with the shape of the table's key sequence when it is known.
SvValue SvBuilder::write_table(std::size_t mark, bool nil_added, const Shape* known) {
    const SvEntry* first = open_entries_.data() + mark;
    const std::size_t n = open_entries_.size() - mark;
    auto block_bytes = [](std::size_t count) { return sizeof(std::uint64_t) + count * sizeof(SvEntry); };
    auto* block = static_cast<std::uint64_t*>(storage_->allocate(block_bytes(n), 8));
    auto* entries = reinterpret_cast<SvEntry*>(block + 1);
    std::size_t count;
    if (n <= kMaxShape) {
        const Shape& shape = known != nullptr ? *known : shape_of(first, n);
        last_order_ = {&shape, shape.stamp};
        if (shape.distinct && !nil_added) {
            // Every entry is kept: the block is the entries in key order.
            for (std::size_t i = 0; i < n; ++i) entries[i] = first[shape.order[i]];
            count = n;
        } else {
            count = emit([first, &shape](std::size_t i) -> const SvEntry& { return first[shape.order[i]]; }, n,
                         shape.distinct, entries);
        }
    } else if (strictly_ascending(first, n)) {
        count = emit([first](std::size_t i) -> const SvEntry& { return first[i]; }, n, true, entries);
    } else {
        count = sort_entries(first, n, false, entries);
    }
    // Nil values and keys given twice leave room at the block's end.
    if (count < n)
        block = static_cast<std::uint64_t*>(storage_->shrink_last(block, block_bytes(n), block_bytes(count)));
    *block = count;
    open_entries_.resize(mark);
    return SvValue(SvValue::kTableTag | payload(block));
}

SvGlobals SvBuilder::finish() && {
    auto& entries = globals_.entries_;
    std::vector<SvEntry> sorted(entries.size());
    sorted.resize(sort_entries(entries.data(), entries.size(), true, sorted.data()));
    entries = std::move(sorted);
    return std::move(globals_);
}

}  // namespace qbt::sv
