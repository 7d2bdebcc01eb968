#include "packs/lua_chunks.hpp"

#include <optional>
#include <string>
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

// The cost of a scalar's text, as measure_lua_cost() gives it.
constexpr LuaCost kScalarCost{1, 1};

// Writes the fill functions while walking the pack depth first. `path_`
// holds the keys (their Lua text) from the global down to the table being
// filled. The open function's parameter t is the table at `base_`; below
// it, the tables entered while the function was open are locals t1, t2, ...
// of nested "do" blocks.
//
// Where a member goes depends on its cost, which is counted while it is
// written in the place it most likely takes: the open function, or the
// open chunk of its list. The text stays held in the writer until that
// place is confirmed; otherwise it is cut back, and either moved (a copy of
// its text written where it belongs) or laid out as a table of its own.
class FillWriter {
public:
    FillWriter(LuaTextWriter& out, std::string_view global) : out_(out), global_(global) {}

    // Fills the table `table`, found at `depth`, at the current path.
    Status fill(JsonValue table, int depth) {
        if (table.kind() == JsonKind::array) return fill_list(table, depth);
        Status status;
        table.for_each_member([&](const JsonMember& m) {
            if (m.value.kind() == JsonKind::null) return true;
            status = place_member(MemberKey{m.name, 0}, m.value, depth + 1);
            return status.ok();
        });
        return status;
    }

    // Closes what is open; the text is complete.
    void finish() { close_function(); }

private:
    // A member's value to write: from the pack, or the text it was already
    // written as (`text`, when not null).
    struct ValueText {
        JsonValue value;
        int depth = 0;
        const std::string* text = nullptr;
    };

    Status write_value(const ValueText& v) {
        if (v.text) {
            out_.raw(*v.text);
            return success();
        }
        return out_.value(v.value, v.depth);
    }

    // Writes `value`, found at `depth`, at the end of the text while counting
    // its cost. The walk stops before a member or element that would take
    // the constants to a statement's budget (the value is then too large for
    // a statement anyway) or its text past kLuaHeldMemberBytes.
    Result<CountedValue> write_counted(JsonValue value, int depth) {
        return out_.counted_value(value, depth, kStatementBudget - 1, kLuaHeldMemberBytes);
    }

    // The cost of a member whose counted text was cut back: what was counted,
    // when that was all of it or already too much for a statement; otherwise
    // measured anew.
    static LuaCost settled_cost(JsonValue value, const CountedValue& counted) {
        if (counted.whole || counted.cost.constants >= kStatementBudget) return counted.cost;
        return measure_lua_cost(value, kStatementBudget);
    }

    // Drops the held text from `mark` on; the text of the value that
    // started at `value_start`, when asked, is kept in scratch_ first.
    void cut_back(std::uint64_t mark, std::optional<std::uint64_t> value_start = std::nullopt) {
        if (value_start) scratch_.assign(out_.text_since(*value_start));
        out_.cut_back(mark);
        out_.release();
    }

    // A member of an object: "{table}{key}={its Lua text}" in the open
    // function while it fits there, or in the next one, or, too large for a
    // statement, an empty table filled in turn.
    Status place_member(MemberKey key, JsonValue value, int depth) {
        QBT_TRY(out_.sink_status());
        if (!is_table(value)) return whole_member(key, {value, depth}, kScalarCost);
        // Whatever its cost, the member's first statement goes into a
        // function that reaches the current table.
        if (!can_address_current()) {
            close_function();
            open_function();
        }
        const std::uint64_t mark = out_.hold();
        variable(blocks_);
        write_key(key);
        out_.raw("=");
        const std::uint64_t value_start = out_.position();
        QBT_TRY_ASSIGN(CountedValue counted, write_counted(value, depth));
        if (counted.whole && !too_large(value, counted.cost, kLuaRegisterBudget)) {
            if (used_ + 1 + counted.cost.constants <= kStatementBudget) {
                used_ += 1 + counted.cost.constants;
                out_.raw("\n");
                out_.release();
                return success();
            }
            cut_back(mark, value_start);
            return whole_member(key, {value, depth, &scratch_}, counted.cost);
        }
        cut_back(mark);
        LuaCost cost = settled_cost(value, counted);
        if (too_large(value, cost, kLuaRegisterBudget)) return split_member(key, value, depth);
        return whole_member(key, {value, depth}, cost);
    }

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
            QBT_TRY(place_element(index, element, depth + 1));
        }
        close_chunk();
        return success();
    }

    // An element of a list, written into the open chunk while it fits there.
    Status place_element(std::uint64_t index, JsonValue element, int depth) {
        QBT_TRY(out_.sink_status());
        if (!is_table(element)) return chunk_element(index, {element, depth}, kScalarCost.constants);
        // Every place the element can take first closes the blocks of the
        // tables already done.
        can_address_current();
        const std::uint64_t mark = out_.hold();
        const bool appended = chunk_open_;
        if (appended) out_.raw(",");
        const std::uint64_t value_start = out_.position();
        QBT_TRY_ASSIGN(CountedValue counted, write_counted(element, depth));
        if (counted.whole && !too_large(element, counted.cost, kLuaRegisterBudget)) {
            if (appended && counted.cost.registers <= kChunkItemRegisters &&
                used_ + counted.cost.constants <= kStatementBudget) {
                used_ += counted.cost.constants;
                ++chunk_count_;
                out_.release();
                return success();
            }
            cut_back(mark, value_start);
            return statement_element(index, {element, depth, &scratch_}, counted.cost);
        }
        cut_back(mark);
        LuaCost cost = settled_cost(element, counted);
        if (too_large(element, cost, kLuaRegisterBudget)) {
            close_chunk();
            return split_member(MemberKey{{}, index}, element, depth);
        }
        return statement_element(index, {element, depth}, cost);
    }

    // An element that fits one statement: into a chunk, or, when it takes
    // too many registers for one, a statement of its own.
    Status statement_element(std::uint64_t index, const ValueText& v, LuaCost cost) {
        if (cost.registers > kChunkItemRegisters) {
            close_chunk();
            return whole_member(MemberKey{{}, index}, v, cost);
        }
        return chunk_element(index, v, cost.constants);
    }

    // Adds an element to the open chunk, first opening one (and a function
    // with room for it) when needed.
    Status chunk_element(std::uint64_t index, const ValueText& v, std::uint64_t constants) {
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
        return write_value(v);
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
    Status whole_member(MemberKey key, const ValueText& v, LuaCost cost) {
        start_statement(1 + cost.constants, key);
        out_.raw("=");
        QBT_TRY(write_value(v));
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

    LuaTextWriter& out_;
    std::string_view global_;
    // The text of a member on its way to another place.
    std::string scratch_;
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

Status write_lua_fill_functions(LuaTextWriter& out, std::string_view global, JsonValue table) {
    out.raw(global);
    out.raw(" = {};\n");
    FillWriter writer(out, global);
    QBT_TRY(writer.fill(table, 0));
    writer.finish();
    return success();
}

}  // namespace qbt::packs
