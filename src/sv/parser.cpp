#include "sv/parser.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "sv/builder.hpp"
#include "sv/cursor.hpp"
#include "sv/literals.hpp"

namespace qbt::sv {
namespace {

// Bracketed number keys must be integers below this magnitude.
constexpr double kMaxIntKey = 9e15;

class Parser {
public:
    explicit Parser(std::string_view input) : budget_(value_budget(input.size())) { c_.input = input; }

    SvParseResult run() {
        if (!globals()) return std::move(c_.error);
        return std::move(b_).finish();
    }

private:
    bool globals();
    bool value(int depth, SvValue& out);
    bool keyword_value(SvValue& out);
    bool table(int depth, SvValue& out);
    bool bracketed_key(int depth, SvKey& key);
    bool name_key(SvKey& key, bool& found);

    Cursor c_;
    SvBuilder b_;
    std::string buffer_;  // the bytes of the string being read
    std::size_t values_ = 0;
    const std::size_t budget_;
};

// file: { Name "=" value }
bool Parser::globals() {
    for (;;) {
        if (!skip_blanks(c_)) return false;
        if (c_.at_end()) return true;
        std::string_view name = read_name(c_);
        if (name.empty()) return c_.fail("expected a variable name", c_.pos);
        if (!skip_blanks(c_)) return false;
        if (!c_.accept('=')) return c_.fail("expected =", c_.pos);
        SvValue v;
        if (!value(0, v)) return false;
        b_.set_global(b_.str_key(name), v);
    }
}

// value: string | table | number | "nil" | "true" | "false"
bool Parser::value(int depth, SvValue& out) {
    if (++values_ > budget_) return c_.fail("file has too many values", c_.pos);
    if (!skip_blanks(c_)) return false;
    if (c_.at_end()) return c_.fail("unexpected character", c_.pos);
    unsigned char b = c_.current();
    if (b == '"' || b == '\'') {
        std::string_view text;
        if (!read_string(c_, buffer_, text)) return false;
        out = b_.string(text);
        return true;
    }
    if (b == '{') return table(depth + 1, out);
    if (is_digit(b) || b == '-' || b == '.') {
        double n;
        if (!read_number(c_, n)) return false;
        out = SvValue::number(n);
        return true;
    }
    return keyword_value(out);
}

// keyword: "nil" | "true" | "false", whole names only
bool Parser::keyword_value(SvValue& out) {
    std::string_view name = read_name(c_);
    if (name.empty()) return c_.fail("unexpected character", c_.pos);
    if (name == "nil") out = SvValue();
    else if (name == "true") out = SvValue::boolean(true);
    else if (name == "false") out = SvValue::boolean(false);
    else return c_.fail("unexpected " + std::string(name), c_.pos);
    return true;
}

// table: "{" { entry ("," | ";") } [entry] "}"
// entry: "[" value "]" "=" value | Name "=" value | value
bool Parser::table(int depth, SvValue& out) {
    if (depth > kMaxTableDepth) return c_.fail("tables nested too deeply", c_.pos);
    ++c_.pos;
    const std::size_t mark = b_.open_table();
    std::int64_t next = 1;  // the key of the next positional entry
    for (;;) {
        if (!skip_blanks(c_)) return false;
        if (c_.accept('}')) break;
        SvKey key = SvKey::integer(next);
        if (c_.accept('[')) {
            if (!bracketed_key(depth, key)) return false;
        } else {
            bool named = false;
            if (!name_key(key, named)) return false;
            if (!named) key = SvKey::integer(next);
        }
        SvValue v;
        if (!value(depth, v)) return false;
        b_.add(key, v);
        // Bracketed or positional alike, a key at the next position moves it.
        if (key.is_int() && key.as_int() == next) ++next;
        if (!skip_blanks(c_)) return false;
        if (c_.accept(',') || c_.accept(';')) continue;
        if (!c_.next_is('}')) return c_.fail("expected , or }", c_.pos);
    }
    out = b_.close_table(mark);
    return true;
}

// bracketed key, after its "[": value "]" "=", the value a String or an
// integral Number of magnitude below 9e15
bool Parser::bracketed_key(int depth, SvKey& key) {
    SvValue k;
    if (!value(depth, k)) return false;
    if (!skip_blanks(c_)) return false;
    if (!c_.accept(']')) return c_.fail("expected ]", c_.pos);
    if (!skip_blanks(c_)) return false;
    if (!c_.accept('=')) return c_.fail("expected =", c_.pos);
    if (k.kind() == SvKind::String) {
        key = SvBuilder::key_of(k);
        return true;
    }
    if (k.kind() == SvKind::Number) {
        double n = k.as_number();
        if (n == std::trunc(n) && std::fabs(n) < kMaxIntKey) {
            key = SvKey::integer(static_cast<std::int64_t>(n));
            return true;
        }
    }
    return c_.fail("unsupported key", c_.pos);
}

// name key: Name "=" (not "=="); otherwise the cursor goes back and the
// entry is positional
bool Parser::name_key(SvKey& key, bool& found) {
    const std::size_t p = c_.pos;
    std::string_view name = read_name(c_);
    if (name.empty()) return true;
    if (!skip_blanks(c_)) return false;
    if (c_.next_is('=') && !c_.next_is('=', 1)) {
        ++c_.pos;
        key = b_.str_key(name);
        found = true;
        return true;
    }
    c_.pos = p;
    return true;
}

}  // namespace

std::size_t value_budget(std::size_t input_size) {
    return std::clamp<std::size_t>(input_size / 8, 2'000'000, 32'000'000);
}

SvParseResult parse_saved_variables(std::string_view input) { return Parser(input).run(); }

}  // namespace qbt::sv
