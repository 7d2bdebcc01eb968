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
// Registers an element may take to go into a chunk of a list: the chunk
// holds up to 49 elements in registers while the next is built, besides the
// function's table variables and the chunk's own.
constexpr int kChunkItemRegisters = kLuaRegisterBudget - 50;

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
        if (table.kind() == JsonKind::array) return fill_list(table, depth);
        Status status;
        table.for_each_member([&](const JsonMember& m) {
            if (m.value.kind() == JsonKind::null) return true;
            MemberKey key{m.name, 0};
            LuaCost cost = measure_lua_cost(m.value, kStatementBudget);
            status = too_large(m.value, cost, kLuaRegisterBudget) ? split_member(key, m.value, depth + 1)
                                                                  : whole_member(key, m.value, depth + 1, cost);
            return status.ok();
        });
        return status;
    }

    // Closes what is open; the text is complete.
    void finish() { close_function(); }

private:
    // Whether a table must be built by statements of its own: too many
    // constants for one function, or more than `registers` registers.
    static bool too_large(JsonValue value, LuaCost cost, int registers) {
        return is_table(value) && (1 + cost.constants > kStatementBudget || cost.registers > registers);
    }

    // The elements of a list go into chunks that keep the text as short as
    // the one-assignment text,
    //   do local s={e1,e2,...,ek}
    //   for i=1,k do t[o+i]=s[i] end end
    // (o: the index before e1), each within the function's budget; an
    // element too large for a chunk gets a statement of its own, or is a
    // table filled in turn.
    Status fill_list(JsonValue list, int depth) {
        std::uint64_t index = 0;
        for (JsonValue element : list.elements()) {
            ++index;
            LuaCost cost = measure_lua_cost(element, kStatementBudget);
            MemberKey key{{}, index};
            if (too_large(element, cost, kLuaRegisterBudget)) {
                close_chunk();
                QBT_TRY(split_member(key, element, depth + 1));
            } else if (cost.registers > kChunkItemRegisters) {
                close_chunk();
                QBT_TRY(whole_member(key, element, depth + 1, cost));
            } else {
                QBT_TRY(chunk_element(index, element, depth + 1, cost.constants));
            }
        }
        close_chunk();
        return success();
    }

    // Adds an element to the open chunk, first opening one (and a function
    // with room for it) when needed.
    Status chunk_element(std::uint64_t index, JsonValue element, int depth, std::uint64_t constants) {
        if (chunk_open_ && used_ + constants > kStatementBudget) close_chunk();
        if (!chunk_open_) {
            // The chunk's two numbers, its offset and its length.
            if (!can_address_current() || used_ + 2 + constants > kStatementBudget) {
                close_function();
                open_function();
            }
            used_ += 2;
            out_.raw("do local s={");
            chunk_open_ = true;
            chunk_first_ = index;
            chunk_count_ = 0;
        } else {
            out_.raw(",");
        }
        used_ += constants;
        ++chunk_count_;
        return out_.value(element, depth);
    }

    void close_chunk() {
        if (!chunk_open_) return;
        chunk_open_ = false;
        out_.raw("}\nfor i=1,");
        out_.raw(std::to_string(chunk_count_));
        out_.raw(" do ");
        variable(blocks_);
        out_.raw("[");
        if (chunk_first_ > 1) {
            out_.raw(std::to_string(chunk_first_ - 1));
            out_.raw("+");
        }
        out_.raw("i]=s[i] end end\n");
    }

    // A member too large for one statement: an empty table, then filled.
    Status split_member(MemberKey key, JsonValue value, int depth) {
        start_statement(2, key);
        out_.raw("={}\n");
        enter(key);
        QBT_TRY(fill(value, depth));
        path_.pop_back();
        return success();
    }

    // A member written whole: "{table}{key}={its Lua text}".
    Status whole_member(MemberKey key, JsonValue value, int depth, LuaCost cost) {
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
    // The chunk of list elements being written, if one is open.
    bool chunk_open_ = false;
    std::uint64_t chunk_first_ = 0;
    std::uint64_t chunk_count_ = 0;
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
