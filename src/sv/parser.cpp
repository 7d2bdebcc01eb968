#include "sv/parser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "sv/builder.hpp"
#include "sv/content_check.hpp"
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
    explicit Parser(ByteBuffer content)
        : c_(content.view()), b_(std::move(content)), budget_(value_budget(c_.left())) {}

    SvParseResult run() {
        if (!globals()) return std::move(c_.error);
        return std::move(b_).finish();
    }

    // run() with the input checked to be valid UTF-8 in the same pass, the
    // check's failure taking precedence wherever it lies.
    SvParseResult run_checked() {
        c_.checks_utf8 = true;
        if (globals()) return std::move(b_).finish();
        if (c_.bad_utf8) return SvError::encoding(*c_.bad_utf8);
        // A parse error: a bad sequence in the input not read yet would come
        // first. Everything before done_ was checked, and the tree has not
        // been written over anything after it.
        if (std::optional<utf8::Invalid> bad = check_utf8({done_, static_cast<std::size_t>(c_.end - done_)})) {
            bad->index += c_.offset(done_);
            return SvError::encoding(*bad);
        }
        return std::move(c_.error);
    }

private:
    bool globals();
    bool value(int depth, SvValue& out);
    bool string_value(SvValue& out);
    bool number_value(SvValue& out);
    bool keyword_value(SvValue& out);
    bool table(int depth, SvValue& out);
    bool entry_end();
    bool plain_key(SvKey& key);
    bool field_value(int depth, SvValue& out);
    bool quick_value(SvValue& out);
    bool bracketed_key(int depth, SvKey& key);
    bool bracket_and_equals();
    bool name_key(SvKey& key);

    // How a record field written the game's way, `["key"] =`, began: the
    // bytes from the end of the entry before (its separator, or the "{")
    // to the "=", that is the blanks, the bracket, the key and "] =". Records
    // of one kind have the same keys in the same order, so the entry at the
    // same place of the last table at the same depth is tried first. When
    // the input holds the same bytes there, the entry has the same key and
    // its "=" ends at the same place: by the file's rules those bytes alone
    // decide both (the blanks and comments end at the "[", the key at its
    // closing quote), and any comment among them passed the UTF-8 check when
    // the guess was made. Three word compares then stand for the blanks, the
    // key's scan and its lookup.
    struct FieldGuess {
        static constexpr std::size_t kWords = 3;
        scan::Word bytes[kWords] = {}, mask[kWords] = {};
        std::size_t length = 0;  // 6 to 24; 0 for no guess
        SvKey key;

        // Whether the bytes at `p` are the guessed ones. Four words must be
        // readable there, so that a short field value after them can be
        // read in the one step too.
        bool matches(const char* p, const char* end) const {
            if (length == 0 || end - p < static_cast<std::ptrdiff_t>((kWords + 1) * scan::kWordBytes)) return false;
            using scan::load, scan::kWordBytes;
            return (((load(p) ^ bytes[0]) & mask[0]) | ((load(p + kWordBytes) ^ bytes[1]) & mask[1]) |
                    ((load(p + 2 * kWordBytes) ^ bytes[2]) & mask[2])) == 0;
        }
        // Guesses the `n` bytes at `p` (at most kWords words), with `n` or
        // more readable there, for the key `k`.
        void set(const char* p, std::size_t n, SvKey k) {
            for (std::size_t i = 0; i < kWords; ++i) {
                const std::size_t done = i * scan::kWordBytes;
                const std::size_t here = n > done ? n - done : 0;
                mask[i] = here == 0 ? 0 : scan::keep_low_bytes(~scan::Word{0}, here);
                bytes[i] = here == 0 ? 0 : scan::load_short(p + done, std::min(here, scan::kWordBytes));
            }
            length = n;
            key = k;
        }
    };
    static constexpr std::size_t kGuessedEntries = 32;  // per depth, of 4
    FieldGuess* guess_at(int depth, std::size_t entry) {
        return entry < kGuessedEntries
                   ? &field_guesses_[static_cast<std::size_t>(depth & 3) * kGuessedEntries + entry]
                   : nullptr;
    }

    // The key order of the last table at a depth (of 4) of which every
    // entry matched its FieldGuess, while no guess at the depth changed. A
    // later table of as many entries that all match, while still no guess
    // at the depth has changed, has the same keys in the same order, so the
    // builder need not compare them. Guesses change while a table is read
    // when a table four levels down sets them.
    struct KnownOrder {
        SvBuilder::KeyOrder order;
        std::size_t entries = 0;       // 0 for none
        std::uint64_t guess_sets = 0;  // guess_sets_ at the depth then
    };
    struct TableStart {
        std::size_t mark;          // of the builder
        std::size_t nils;          // nils_
        std::uint64_t guess_sets;  // guess_sets_ at the table's depth
    };
    SvValue close_table(int depth, const TableStart& start, std::size_t entries, std::size_t guessed);
    bool unguessed_entry(int depth, const char* line, FieldGuess* guess, SvKey& key, SvValue& v);

    // Declares the input before `p` done: see globals().
    void entry_starts(const char* p) {
        done_ = p;
        b_.input_done_before(p);
    }

    Cursor c_;
    SvBuilder b_;
    const char* done_ = c_.begin;  // the input before it is done
    std::array<FieldGuess, 4 * kGuessedEntries> field_guesses_{};
    std::array<KnownOrder, 4> known_orders_{};
    std::array<std::uint64_t, 4> guess_sets_{};  // how many guesses were set at each depth (of 4)
    std::string buffer_;  // the bytes of the string being read
    std::size_t values_ = 0;
    const std::size_t budget_;
    std::size_t nils_ = 0;  // how many Nil values were read
};

// file: { Name "=" value }
//
// Each statement and each table entry starts by declaring the input before
// it done: whatever was taken from it (names, strings) has been stored by
// then, its strings and comments have been checked when the input is
// checked, and the cursor never goes back past it.
bool Parser::globals() {
    for (;;) {
        if (!skip_blanks(c_)) return false;
        entry_starts(c_.p);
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
    if (name == "nil") {
        out = SvValue();
        ++nils_;
    } else if (name == "true") {
        out = SvValue::boolean(true);
    } else if (name == "false") {
        out = SvValue::boolean(false);
    } else {
        return c_.fail("unexpected " + std::string(name), c_.p);
    }
    return true;
}

// table: "{" { entry ("," | ";") } [entry] "}"
// entry: "[" value "]" "=" value | Name "=" value | value
bool Parser::table(int depth, SvValue& out) {
    if (depth > kMaxTableDepth) return c_.fail("tables nested too deeply", c_.p);
    ++c_.p;
    const TableStart start{b_.open_table(), nils_, guess_sets_[static_cast<std::size_t>(depth & 3)]};
    std::int64_t next = 1;  // the key of the next positional entry
    std::size_t entry = 0, guessed = 0;
    for (;; ++entry) {
        const char* const line = c_.p;
        FieldGuess* const guess = guess_at(depth, entry);
        SvKey key = SvKey::integer(next);
        SvValue v;
        // With room in the budget for the key and its value.
        if (guess != nullptr && guess->matches(line, c_.end) && budget_ - values_ >= 2) {
            entry_starts(line);
            c_.p = line + guess->length;
            ++values_;  // the key
            key = guess->key;
            ++guessed;
            if (!quick_value(v) && !value(depth, v)) return false;
        } else {
            if (!skip_blanks(c_)) return false;
            // Done only up to the entry's first blank: a record field copies
            // its bytes from there into its guess after its key is stored,
            // and the tree must not be written over them before that.
            entry_starts(line);
            if (c_.accept('}')) break;
            if (!unguessed_entry(depth, line, guess, key, v)) return false;
        }
        b_.add(key, v);
        // Bracketed or positional alike, a key at the next position moves it.
        if (key.is_int() && key.as_int() == next) ++next;
        if (!entry_end()) return false;
    }
    out = close_table(depth, start, entry, guessed);
    return true;
}

// An entry whose start was not guessed, from its first byte on, which is
// not "}"; `line` is where it started, before its blanks. A record field
// read by plain_key() sets the guess for the entry at the same place of the
// next table at this depth.
bool Parser::unguessed_entry(int depth, const char* line, FieldGuess* guess, SvKey& key, SvValue& v) {
    if (c_.peek() != '[') return name_key(key) && value(depth, v);
    if (!plain_key(key)) {
        ++c_.p;
        return bracketed_key(depth, key) && value(depth, v);
    }
    if (guess != nullptr && c_.p - line <= static_cast<std::ptrdiff_t>(sizeof guess->bytes)) {
        guess->set(line, static_cast<std::size_t>(c_.p - line), key);
        ++guess_sets_[static_cast<std::size_t>(depth & 3)];
    }
    return field_value(depth, v);
}

// After an entry: a "," or ";", which is taken, or the "}" that closes the
// table, which is left for the entry loop; fails with "expected , or }".
QBT_ALWAYS_INLINE bool Parser::entry_end() {
    // The separator nearly always follows the value at once.
    if (int b = c_.peek(); b == ',' || b == ';') {
        ++c_.p;
        return true;
    }
    if (!skip_blanks(c_)) return false;
    if (int b = c_.peek(); b == ',' || b == ';') {
        ++c_.p;
        return true;
    }
    if (c_.peek() != '}') return c_.fail("expected , or }", c_.p);
    return true;
}

// Closes the table that began at `start`, of `entries` entries of which
// `guessed` matched their FieldGuess.
SvValue Parser::close_table(int depth, const TableStart& start, std::size_t entries, std::size_t guessed) {
    // A Nil read since the table opened may be the value of one of its
    // entries (or of an entry of a table inside it).
    const bool nil_added = nils_ != start.nils;
    const std::uint64_t sets = guess_sets_[static_cast<std::size_t>(depth & 3)];
    KnownOrder& known = known_orders_[static_cast<std::size_t>(depth & 3)];
    // Its keys are, one by one, the keys of the guesses at its depth.
    const bool all_guessed = guessed == entries && entries != 0 && sets == start.guess_sets;
    if (all_guessed && known.entries == entries && known.guess_sets == sets)
        return b_.close_table(start.mark, nil_added, known.order);
    SvValue table = b_.close_table(start.mark, nil_added);
    if (all_guessed) known = {b_.last_key_order(), entries, sets};
    return table;
}

// plain key: "[" string "] =", the game's way, with a string of at most
// fifteen plain ASCII bytes in double quotes. Read in one go, the key
// counted as a value, with the result the general path would give. Anything
// else returns false with nothing read or counted, and the general path
// takes the entry.
bool Parser::plain_key(SvKey& key) {
    const char* const open = c_.p;  // at the "["
    if (c_.left() < 2 || open[1] != '"' || values_ >= budget_) return false;
    const char* const name = open + 2;
    const ShortString scanned = scan_short_string(name, c_.end, '"');
    if (!scanned.plain('"')) return false;
    const char* const close = scanned.stop;  // the closing quote
    if (c_.end - close < 4 || std::memcmp(close + 1, "] =", 3) != 0) return false;
    key = b_.str_key({name, static_cast<std::size_t>(close - name)}, scanned.head);
    ++values_;
    c_.p = close + 4;
    return true;
}

// The value of a field, the cursor just past its "=".
QBT_ALWAYS_INLINE bool Parser::field_value(int depth, SvValue& out) {
    if (c_.left() >= 2 && values_ < budget_ && quick_value(out)) return true;
    return value(depth, out);
}

// A field value as the game writes nearly all of them: a blank, then a
// plain decimal, "true", "false" or a short plain ASCII string. Read in one
// go, counted, with the result that value() gives it; anything else returns
// false with nothing read or counted. Two bytes must be readable at the
// cursor, and the budget must have room for one more value.
QBT_ALWAYS_INLINE bool Parser::quick_value(SvValue& out) {
    if (*c_.p != ' ') return false;
    const char* at = c_.p + 1;
    if (*at == '"') {
        const ShortString text = scan_short_string(at + 1, c_.end, '"');
        if (!text.plain('"')) return false;
        out = b_.string({at + 1, static_cast<std::size_t>(text.stop - at - 1)}, text.head);
        at = text.stop + 1;
    } else if (double n; is_digit(*at) || *at == '-') {
        at = read_plain_number(at, c_.end, n);
        if (at == nullptr) return false;
        out = SvValue::number(n);
    } else if (c_.end - at > 5 && std::memcmp(at, "false", 5) == 0 && !is_name_char(at[5])) {
        out = SvValue::boolean(false);
        at += 5;
    } else if (c_.end - at > 4 && std::memcmp(at, "true", 4) == 0 && !is_name_char(at[4])) {
        out = SvValue::boolean(true);
        at += 4;
    } else {
        return false;
    }
    ++values_;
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

SvParseResult parse_saved_variables(ByteBuffer content) { return Parser(std::move(content)).run(); }

SvParseResult parse_saved_content(ByteBuffer content) {
    return Parser(std::move(content)).run_checked();
}

}  // namespace qbt::sv
