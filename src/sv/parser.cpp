#include "sv/parser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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
    explicit Parser(std::string_view input) : c_(input), budget_(value_budget(input.size())) {}
    // Parses the bytes of `content` and builds the tree in them.
    explicit Parser(platform::ByteBuffer content)
        : c_(content.view()), b_(std::move(content)), budget_(value_budget(c_.left())) {}

    SvParseResult run() {
        if (!globals()) return std::move(c_.error);
        return std::move(b_).finish();
    }

private:
    bool globals();
    bool value(int depth, SvValue& out);
    bool string_value(SvValue& out);
    bool number_value(SvValue& out);
    bool keyword_value(SvValue& out);
    bool table(int depth, SvValue& out);
    bool quick_field(std::size_t place, SvKey& key, SvValue& value);
    bool bracketed_key(int depth, SvKey& key);
    bool bracket_and_equals();
    bool name_key(SvKey& key);

    // The key last read by quick_field() at one place: records of one kind
    // have the same keys in the same order, so the key at the same entry of
    // the last table at the same depth is tried first, with two word
    // compares instead of a scan and a lookup. It matches when the input
    // holds its bytes and then the closing quote: the scan would stop there
    // too, as the key has no quote, backslash or line feed.
    struct KeyGuess {
        KeyGuess() = default;
        KeyGuess(TextHead head, std::size_t n, SvKey stored)
            : bytes(head), mask{scan::keep_low_bytes(~scan::Word{0}, n),
                                scan::keep_low_bytes(~scan::Word{0}, n > 8 ? n - 8 : 0)}, length(n), key(stored) {}
        // Whether the key, then a double quote, is at `name`, with sixteen
        // bytes readable there.
        bool matches(const char* name, const char* end) const {
            return length != 0 && end - name >= 16 && (scan::load(name) & mask.first) == bytes.first &&
                   (scan::load(name + 8) & mask.second) == bytes.second && name[length] == '"';
        }
        TextHead bytes, mask;
        std::size_t length = 0;  // 1 to 15; 0 for no guess
        SvKey key;
    };
    static constexpr std::size_t kGuessedEntries = 32;  // per depth, of 4
    static std::size_t place_of(int depth, std::size_t entry) {
        return entry < kGuessedEntries ? static_cast<std::size_t>(depth & 3) * kGuessedEntries + entry
                                       : SIZE_MAX;
    }

    Cursor c_;
    SvBuilder b_;
    std::array<KeyGuess, 4 * kGuessedEntries> key_guesses_{};
    std::string buffer_;  // the bytes of the string being read
    std::size_t values_ = 0;
    const std::size_t budget_;
};

// file: { Name "=" value }
//
// Each statement and each table entry starts by declaring the input before
// it done: whatever was taken from it (names, strings) has been stored by
// then, and the cursor never goes back past it.
bool Parser::globals() {
    for (;;) {
        if (!skip_blanks(c_)) return false;
        b_.input_done_before(c_.p);
        if (c_.at_end()) return true;
        std::string_view name = read_name(c_);
        if (name.empty()) return c_.fail("expected a variable name", c_.p);
        const SvKey key = b_.str_key(name);
        if (!skip_blanks(c_)) return false;
        if (!c_.accept('=')) return c_.fail("expected =", c_.p);
        SvValue v;
        if (!value(0, v)) return false;
        b_.set_global(key, v);
    }
}

// value: string | table | number | "nil" | "true" | "false"
inline bool Parser::value(int depth, SvValue& out) {
    if (++values_ > budget_) return c_.fail("file has too many values", c_.p);
    if (!skip_blanks(c_)) return false;
    if (c_.at_end()) return c_.fail("unexpected character", c_.p);
    switch (*c_.p) {
        case '"': case '\'': return string_value(out);
        case '{': return table(depth + 1, out);
        case '-': case '.':
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            return number_value(out);
        default: return keyword_value(out);
    }
}

inline bool Parser::string_value(SvValue& out) {
    std::string_view text;
    TextHead head;
    if (!read_string(c_, buffer_, text, head)) return false;
    out = b_.string(text, head);
    return true;
}

inline bool Parser::number_value(SvValue& out) {
    double n;
    if (!read_number(c_, n)) return false;
    out = SvValue::number(n);
    return true;
}

// keyword: "nil" | "true" | "false", whole names only
bool Parser::keyword_value(SvValue& out) {
    std::string_view name = read_name(c_);
    if (name.empty()) return c_.fail("unexpected character", c_.p);
    if (name == "nil") out = SvValue();
    else if (name == "true") out = SvValue::boolean(true);
    else if (name == "false") out = SvValue::boolean(false);
    else return c_.fail("unexpected " + std::string(name), c_.p);
    return true;
}

// table: "{" { entry ("," | ";") } [entry] "}"
// entry: "[" value "]" "=" value | Name "=" value | value
bool Parser::table(int depth, SvValue& out) {
    if (depth > kMaxTableDepth) return c_.fail("tables nested too deeply", c_.p);
    ++c_.p;
    const std::size_t mark = b_.open_table();
    std::int64_t next = 1;  // the key of the next positional entry
    for (std::size_t entry = 0;; ++entry) {
        if (!skip_blanks(c_)) return false;
        b_.input_done_before(c_.p);
        const int first = c_.peek();
        if (first == '}') {
            ++c_.p;
            break;
        }
        SvKey key = SvKey::integer(next);
        SvValue v;
        if (first == '[') {
            if (!quick_field(place_of(depth, entry), key, v)) {
                ++c_.p;
                if (!bracketed_key(depth, key) || !value(depth, v)) return false;
            }
        } else {
            if (!name_key(key) || !value(depth, v)) return false;
        }
        b_.add(key, v);
        // Bracketed or positional alike, a key at the next position moves it.
        if (key.is_int() && key.as_int() == next) ++next;
        // The separator nearly always follows the value at once.
        if (int b = c_.peek(); b == ',' || b == ';') {
            ++c_.p;
            continue;
        }
        if (!skip_blanks(c_)) return false;
        if (int b = c_.peek(); b == ',' || b == ';') {
            ++c_.p;
            continue;
        }
        if (c_.peek() != '}') return c_.fail("expected , or }", c_.p);
    }
    out = b_.close_table(mark);
    return true;
}

// field: "[" string "] = " value, as the game writes nearly every record
// field, with a key of at most fifteen plain ASCII bytes and a value that is
// a plain decimal, "true", "false" or a short plain ASCII string. Read in one
// go, with the result that the general path gives it. Anything else returns
// false with nothing read or counted, and the general path takes the entry.
// `place` is where the entry stands (see KeyGuess).
bool Parser::quick_field(std::size_t place, SvKey& key, SvValue& value) {
    const char* const open = c_.p;  // at the "["
    if (c_.left() < 2 || open[1] != '"' || budget_ - values_ < 2) return false;
    const char* const name = open + 2;
    KeyGuess* guess = place < key_guesses_.size() ? &key_guesses_[place] : nullptr;
    const bool guessed = guess != nullptr && guess->matches(name, c_.end);
    ShortString scanned;
    if (!guessed) {
        scanned = scan_short_string(name, c_.end, '"');
        if (!scanned.plain('"')) return false;
    }
    const char* at = guessed ? name + guess->length : scanned.stop;  // the key's closing quote
    // The key's closing bracket, then " = " and one more byte.
    if (c_.end - at < 6 || std::memcmp(at + 1, "] = ", 4) != 0) return false;
    at += 5;
    SvValue v;
    if (*at == '"') {
        const ShortString text = scan_short_string(at + 1, c_.end, '"');
        if (!text.plain('"')) return false;
        v = b_.string({at + 1, static_cast<std::size_t>(text.stop - at - 1)}, text.head);
        at = text.stop + 1;
    } else if (double n; is_digit(*at) || *at == '-') {
        at = read_plain_number(at, c_.end, n);
        if (at == nullptr) return false;
        v = SvValue::number(n);
    } else if (c_.end - at > 5 && std::memcmp(at, "false", 5) == 0 && !is_name_char(at[5])) {
        v = SvValue::boolean(false);
        at += 5;
    } else if (c_.end - at > 4 && std::memcmp(at, "true", 4) == 0 && !is_name_char(at[4])) {
        v = SvValue::boolean(true);
        at += 4;
    } else {
        return false;
    }
    if (guessed) {
        key = guess->key;
    } else {
        const std::size_t length = static_cast<std::size_t>(scanned.stop - name);
        key = b_.str_key({name, length}, scanned.head);
        if (guess != nullptr) *guess = KeyGuess(scanned.head, length, key);
    }
    value = v;
    values_ += 2;
    c_.p = at;
    return true;
}

// bracketed key, after its "[": value "]" "=", the value a String or an
// integral Number of magnitude below 9e15
bool Parser::bracketed_key(int depth, SvKey& key) {
    SvValue k;
    if (!value(depth, k)) return false;
    if (!bracket_and_equals()) return false;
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
    return c_.fail("unsupported key", c_.p);
}

// "]" "=" after a bracketed key's value. The game writes "] =" before a
// blank, which is taken in one step.
inline bool Parser::bracket_and_equals() {
    if (c_.left() >= 3 && c_.p[0] == ']' && c_.p[1] == ' ' && c_.p[2] == '=') {
        c_.p += 3;
        return true;
    }
    if (!skip_blanks(c_)) return false;
    if (!c_.accept(']')) return c_.fail("expected ]", c_.p);
    if (!skip_blanks(c_)) return false;
    if (!c_.accept('=')) return c_.fail("expected =", c_.p);
    return true;
}

// name key: Name "=" (not "=="); otherwise the cursor goes back and the
// entry is positional, its key left as it is
bool Parser::name_key(SvKey& key) {
    const char* p = c_.p;
    std::string_view name = read_name(c_);
    if (name.empty()) return true;
    if (!skip_blanks(c_)) return false;
    if (c_.next_is('=') && !c_.next_is('=', 1)) {
        ++c_.p;
        key = b_.str_key(name);
        return true;
    }
    c_.p = p;
    return true;
}

}  // namespace

std::size_t value_budget(std::size_t input_size) {
    return std::clamp<std::size_t>(input_size / 8, 2'000'000, 32'000'000);
}

SvParseResult parse_saved_variables(std::string_view input) { return Parser(input).run(); }

SvParseResult parse_saved_variables(platform::ByteBuffer content) { return Parser(std::move(content)).run(); }

}  // namespace qbt::sv
