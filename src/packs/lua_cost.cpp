#include "packs/lua_cost.hpp"

#include "base/word_scan.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

namespace qbt::packs {
namespace {

constexpr std::uint64_t kListItemsPerStore = kLuaListItemsPerStore;

// The lanes marked in `marks`: each mark moved to its lane's lowest bit and
// the lanes summed into the top one by a multiplication (a count of set
// bits is a library call where the processor is not assumed to have one).
std::uint64_t marked_lanes(word_scan::Word marks) { return ((marks >> 7) * word_scan::kOnes) >> 56; }

// A set of texts that only grows, sized for a known most: open addressing
// over one array, so that adding a text costs a hash of a few words and
// usually one probe (the texts are a pack's names and numbers, counted by
// the hundred thousand).
class TextSet {
public:
    explicit TextSet(std::size_t most) {
        std::size_t size = 16;
        while (size < 2 * most) size *= 2;
        slots_.resize(size);
    }

    // Adds `text` of `kind` (texts of different kinds never match) unless
    // it is there already; true when it was new.
    bool add(std::string_view text, char kind) {
        std::uint64_t hash = (hash_of(text) + static_cast<unsigned char>(kind)) | 1;  // 0: an empty slot
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (slot.hash == 0) {
                slot = {hash, text, kind};
                return true;
            }
            if (slot.hash == hash && slot.kind == kind && slot.text == text) return false;
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::string_view text;
        char kind = 0;
    };

    static std::uint64_t hash_of(std::string_view text) {
        constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
        std::uint64_t hash = text.size() * kMultiplier;
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) hash = std::rotl((hash ^ word_scan::load(text.data() + i)) * kMultiplier, 29);
        std::uint64_t tail = 0;
        for (std::size_t k = 0; i + k < text.size(); ++k)
            tail |= std::uint64_t{static_cast<unsigned char>(text[i + k])} << (8 * k);
        hash = (hash ^ tail) * kMultiplier;
        return hash ^ (hash >> 32);
    }

    std::vector<Slot> slots_;
};

constexpr char kString = 's';
constexpr char kNumber = 'n';

// Counts distinct constants until the count passes the limit.
class DistinctCounter {
public:
    explicit DistinctCounter(std::uint64_t limit) : limit_(limit), seen_(static_cast<std::size_t>(limit) + 1) {}

    // Visits `value`; false once the count has passed the limit.
    bool visit(JsonValue value) {
        switch (value.kind()) {
        case JsonKind::null: return add_once(nil_);
        case JsonKind::boolean: return add_once(value.boolean() ? true_ : false_);
        case JsonKind::string: return add(value.text(), kString);
        case JsonKind::unsigned_integer:
        case JsonKind::negative_integer:
        case JsonKind::floating_point: return add(value.text(), kNumber);
        case JsonKind::array:
            if (!add_table()) return false;
            for (JsonValue element : value.elements())
                if (!visit(element)) return false;
            return true;
        case JsonKind::object:
            if (!add_table()) return false;
            return value.for_each_member(
                [this](const JsonMember& m) { return add(m.name, kString) && visit(m.value); });
        default:
            return add_table();
        }
    }

    std::uint64_t count() const { return count_; }

private:
    bool add(std::string_view text, char kind) {
        if (seen_.add(text, kind)) ++count_;
        return count_ <= limit_;
    }
    bool add_once(bool& seen) {
        if (!seen) ++count_;
        seen = true;
        return count_ <= limit_;
    }
    bool add_table() { return ++count_ <= limit_; }

    std::uint64_t limit_;
    std::uint64_t count_ = 0;
    TextSet seen_;
    bool nil_ = false;
    bool true_ = false;
    bool false_ = false;
};

// Adds the cost of `value` to `total` (its constants) and returns the
// registers it takes; stops once the total passes `limit`.
int add_cost(JsonValue value, std::uint64_t& total, std::uint64_t limit) {
    ++total;
    switch (value.kind()) {
    case JsonKind::array: {
        // Integers and plain strings whose text is kept whole: one constant
        // each, and only the list's own registers.
        if (std::string_view simple = value.simple_elements_text(); !simple.empty()) {
            std::uint64_t count = count_packed_elements(simple);
            total += count;
            return 1 + static_cast<int>(std::min<std::uint64_t>(count, kListItemsPerStore));
        }
        int registers = 1;
        std::uint64_t index = 0;
        for (JsonValue element : value.elements()) {
            int item = add_cost(element, total, limit);
            int waiting = static_cast<int>(index++ % kListItemsPerStore);
            registers = std::max(registers, 1 + waiting + item);
            if (total > limit) break;
        }
        return registers;
    }
    case JsonKind::object: {
        int registers = 1;
        value.for_each_member([&](const JsonMember& m) {
            ++total;
            registers = std::max(registers, 2 + add_cost(m.value, total, limit));
            return total <= limit;
        });
        return registers;
    }
    default:
        return 1;
    }
}

}  // namespace

// Commas and quotation marks are looked for eight bytes at a time in one
// pass; only a list with strings, whose commas may be inside them, is
// counted again byte by byte.
std::uint64_t count_packed_elements(std::string_view text) {
    std::uint64_t count = 1;
    word_scan::Word quotes = 0;
    std::size_t i = 0;
    for (; i + word_scan::kWordBytes <= text.size(); i += word_scan::kWordBytes) {
        const word_scan::Word w = word_scan::load(text.data() + i);
        count += marked_lanes(word_scan::equal_lanes_exact(w, ','));
        quotes |= word_scan::equal_lanes(w, '"');
    }
    for (; i < text.size(); ++i) {
        count += text[i] == ',';
        quotes |= text[i] == '"';
    }
    if (quotes == 0) return count;
    count = 1;
    bool in_string = false;
    for (char c : text) {
        if (c == '"') in_string = !in_string;
        else if (c == ',' && !in_string) ++count;
    }
    return count;
}

LuaCost measure_lua_cost(JsonValue value, std::uint64_t constant_limit) {
    LuaCost cost;
    cost.registers = add_cost(value, cost.constants, constant_limit);
    return cost;
}

std::uint64_t count_distinct_lua_constants(JsonValue value, std::uint64_t limit) {
    DistinctCounter counter(limit);
    counter.visit(value);
    return counter.count();
}

}  // namespace qbt::packs
