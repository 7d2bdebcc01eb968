#include "packs/lua_chunks.hpp"

#include <vector>

#include "packs/lua_cost.hpp"
#include "packs/lua_writer.hpp"

namespace qbt::packs {
namespace {

// Constants a function keeps for itself besides its statements' (none are
// known; a margin costs nothing).
constexpr std::uint64_t kFunctionReserve = 16;
constexpr std::uint64_t kStatementBudget = kLuaConstantBudget - kFunctionReserve;

bool is_table(JsonValue value) { return value.kind() == JsonKind::array || value.kind() == JsonKind::object; }

// A member's key: an object member's name, or an array element's index.
struct MemberKey {
    std::string_view name;
    std::uint64_t index = 0;  // 0 for a named member
};

// Writes the fill functions while walking the pack depth first. `path_`
// holds the keys (their Lua text) from the global down to the table being
// filled. The open function's parameter t is the table at `base_`; below
// it, the tables entered while the function was open are locals t1, t2, ...
// of nested "do" blocks.
class FillWriter {
public:
    FillWriter(std::string& out, std::string_view global) : out_(out), global_(global) {}

    // Fills the table `table`, found at `depth`, at the current path.
    Status fill(JsonValue table, int depth) {
        if (table.kind() == JsonKind::array) {
            std::uint64_t index = 0;
            for (JsonValue element : table.elements()) {
                ++index;
                if (element.kind() != JsonKind::null) QBT_TRY(member(MemberKey{{}, index}, element, depth + 1));
            }
            return success();
        }
        Status status;
        table.for_each_member([&](const JsonMember& m) {
            if (m.value.kind() == JsonKind::null) return true;
            status = member(MemberKey{m.name, 0}, m.value, depth + 1);
            return status.ok();
        });
        return status;
    }

    // Closes what is open; the text is complete.
    void finish() { close_function(); }

private:
    // One member: written whole, or as an empty table that is then filled.
    Status member(MemberKey key, JsonValue value, int depth) {
        LuaCost cost = measure_lua_cost(value, kStatementBudget);
        if (is_table(value) && (1 + cost.constants > kStatementBudget || cost.registers > kLuaRegisterBudget)) {
            start_statement(2, key);
            out_.raw("={}\n");
            enter(key);
            QBT_TRY(fill(value, depth));
            path_.pop_back();
            return success();
        }
        start_statement(1 + cost.constants, key);
        out_.raw("=");
        QBT_TRY(out_.value(value, depth));
        out_.raw("\n");
        return success();
    }

    // Writes "{table variable}{key}" for a statement on the current table
    // that adds up to `constants` constants, first opening a function that
    // can take it when the open one cannot.
    void start_statement(std::uint64_t constants, MemberKey key) {
        if (!can_address_current() || used_ + constants > kStatementBudget) {
            close_function();
            open_function();
        }
        used_ += constants;
        variable(blocks_);
        write_key(key);
    }

    void write_key(MemberKey key) {
        if (key.index != 0) out_.index(key.index);
        else out_.key(key.name);
    }

    // Whether the open function reaches the table at the current path,
    // closing the blocks of tables already done.
    bool can_address_current() {
        if (!open_ || path_.size() < base_.size()) return false;
        while (base_.size() + blocks_ > path_.size()) close_block();
        return base_.size() + blocks_ == path_.size();
    }

    // Goes down into the member `key` just written as an empty table; the
    // open function keeps reaching it through a local while it has room.
    void enter(MemberKey key) {
        bool reachable = can_address_current() && used_ + 1 <= kStatementBudget;
        std::string text;
        if (key.index != 0) text = "[" + std::to_string(key.index) + "]";
        else write_lua_key(text, key.name);
        path_.push_back(std::move(text));
        if (!reachable) return;
        ++used_;
        out_.raw("do local ");
        variable(blocks_ + 1);
        out_.raw("=");
        variable(blocks_);
        out_.raw(path_.back());
        out_.raw("\n");
        ++blocks_;
    }

    void open_function() {
        out_.raw("(function(t)\n");
        base_ = path_;
        blocks_ = 0;
        used_ = 0;
        open_ = true;
    }

    void close_function() {
        if (!open_) return;
        while (blocks_ > 0) close_block();
        out_.raw("end)(");
        out_.raw(global_);
        for (const std::string& key : base_) out_.raw(key);
        out_.raw(");\n");
        open_ = false;
    }

    void close_block() {
        out_.raw("end\n");
        --blocks_;
    }

    // "t" for the function's table, "t1", "t2", ... for the blocks' tables
    // (at most one per level of nesting, fewer than ten).
    void variable(std::size_t block) {
        const char name[2] = {'t', static_cast<char>('0' + block)};
        out_.raw(std::string_view(name, block == 0 ? 1 : 2));
    }

    LuaTextWriter out_;
    std::string_view global_;
    std::vector<std::string> path_;
    bool open_ = false;
    std::vector<std::string> base_;
    std::size_t blocks_ = 0;
    std::uint64_t used_ = 0;
};

}  // namespace

bool fits_one_lua_function(JsonValue value) {
    // The global's name is a constant of the function too.
    constexpr std::uint64_t kAvailable = kLuaConstantBudget - 1;
    // Past this many values the distinct ones are not counted (counting
    // takes a hash of each): a pack that large is built by several functions
    // even if it repeats its values enough to fit one.
    constexpr std::uint64_t kCountedValues = 4 * kLuaConstantBudget;
    LuaCost cost = measure_lua_cost(value, kCountedValues);
    if (cost.registers > kLuaRegisterBudget || cost.constants > kCountedValues) return false;
    return cost.constants <= kAvailable || count_distinct_lua_constants(value, kAvailable) <= kAvailable;
}

Status write_lua_fill_functions(std::string& buffer, std::string_view global, JsonValue table) {
    buffer += global;
    buffer += " = {};\n";
    FillWriter writer(buffer, global);
    QBT_TRY(writer.fill(table, 0));
    writer.finish();
    return success();
}

}  // namespace qbt::packs
