#include "packs/lua_cost.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace qbt::packs {
namespace {

// A constructor stores its list items every 50, so at most 49 wait in
// registers while the next item is built.
constexpr std::uint64_t kListItemsPerStore = 50;

// Counts distinct constants until the count passes the limit.
class DistinctCounter {
public:
    explicit DistinctCounter(std::uint64_t limit) : limit_(limit) {}

    // Visits `value`; false once the count has passed the limit.
    bool visit(JsonValue value) {
        switch (value.kind()) {
        case JsonKind::null: return add_once(nil_);
        case JsonKind::boolean: return add_once(value.boolean() ? true_ : false_);
        case JsonKind::string: return add(strings_, value.text());
        case JsonKind::unsigned_integer:
        case JsonKind::negative_integer:
        case JsonKind::floating_point: return add(numbers_, value.text());
        case JsonKind::array:
            if (!add_table()) return false;
            for (JsonValue element : value.elements())
                if (!visit(element)) return false;
            return true;
        case JsonKind::object:
            if (!add_table()) return false;
            return value.for_each_member(
                [this](const JsonMember& m) { return add(strings_, m.name) && visit(m.value); });
        default:
            return add_table();
        }
    }

    std::uint64_t count() const { return count_; }

private:
    bool add(std::unordered_set<std::string_view>& seen, std::string_view text) {
        if (seen.insert(text).second) ++count_;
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
    std::unordered_set<std::string_view> strings_;
    std::unordered_set<std::string_view> numbers_;
    bool nil_ = false;
    bool true_ = false;
    bool false_ = false;
};

}  // namespace

LuaCost measure_lua_cost(JsonValue value) {
    LuaCost cost{1, 1};
    switch (value.kind()) {
    case JsonKind::array: {
        std::uint64_t index = 0;
        for (JsonValue element : value.elements()) {
            LuaCost item = measure_lua_cost(element);
            cost.constants += item.constants;
            int waiting = static_cast<int>(index++ % kListItemsPerStore);
            cost.registers = std::max(cost.registers, 1 + waiting + item.registers);
        }
        return cost;
    }
    case JsonKind::object:
        value.for_each_member([&cost](const JsonMember& m) {
            LuaCost item = measure_lua_cost(m.value);
            cost.constants += 1 + item.constants;
            cost.registers = std::max(cost.registers, 2 + item.registers);
            return true;
        });
        return cost;
    default:
        return cost;
    }
}

std::uint64_t count_distinct_lua_constants(JsonValue value, std::uint64_t limit) {
    DistinctCounter counter(limit);
    counter.visit(value);
    return counter.count();
}

}  // namespace qbt::packs
