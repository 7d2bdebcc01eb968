#include "packs/lua_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "base/word_scan.hpp"
#include "packs/plain_text_lanes.hpp"
#include "base/inline.hpp"
#include "base/shortest_decimal.hpp"
#include "packs/json_number.hpp"

// The small writers are QBT_ALWAYS_INLINE, inlined into the loops over
// arrays and objects.

namespace qbt::packs {

// Largest room the writer asks for in one go: longer strings and lists of
// plain elements are written in pieces, so that a streaming buffer never
// has to grow for them.
constexpr std::size_t kPieceBytes = 64 * 1024;

namespace detail {

// Writes through a raw pointer into room made ahead of the writing, either
// at the end of a string that grows in steps (cut to what was written when
// the writer goes), or into a buffer whose text is passed to a sink when
// more room is needed, all but the text held back.
class LuaOut {
public:
    explicit LuaOut(std::string& text)
        : text_(text), base_(text.data()), pos_(text.data() + text.size()), limit_(text.data() + text.size()) {}
    LuaOut(LuaTextSink& sink, std::size_t buffer_bytes) : text_(buffer_), sink_(&sink) {
        buffer_.resize(std::max(buffer_bytes, kPieceBytes));
        base_ = pos_ = buffer_.data();
        limit_ = buffer_.data() + buffer_.size();
    }
    ~LuaOut() {
        if (!sink_) text_.resize(used());
    }
    LuaOut(const LuaOut&) = delete;
    LuaOut& operator=(const LuaOut&) = delete;

    // Room for `n` more bytes; write them, then call done() with the end.
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(limit_ - pos_) < n) make_room(n);
        return pos_;
    }
    void done(char* end) { pos_ = end; }

    void put(char c) {
        *room(1) = c;
        ++pos_;
    }
    void put(std::string_view bytes) {
        while (bytes.size() > kPieceBytes) {
            put_piece(bytes.substr(0, kPieceBytes));
            bytes.remove_prefix(kPieceBytes);
        }
        put_piece(bytes);
    }

    std::uint64_t position() const { return passed_ + static_cast<std::size_t>(pos_ - base_); }

    // A counting walk's stop: once room is asked for that reaches past the
    // position `stop`, past_stop() turns true (the room is made all the
    // same). Costs the walk nothing until then: the room ends at the stop.
    void set_stop(std::uint64_t stop) {
        stop_ = stop;
        past_stop_ = false;
        place_limit();
    }
    void clear_stop() {
        stop_ = kNoStop;
        place_limit();
    }
    bool past_stop() const { return past_stop_; }
    std::uint64_t hold() {
        held_ = used();
        return position();
    }
    void release() { held_ = kNotHeld; }
    char* at(std::uint64_t position) const { return text_.data() + (position - passed_); }
    void cut_back(std::uint64_t mark) { pos_ = at(mark); }

    const Status& sink_status() const { return sink_status_; }
    Status finish() {
        if (sink_) {
            pass_on(used());
            pos_ = text_.data();
        }
        return sink_status_;
    }

private:
    static constexpr std::size_t kNotHeld = static_cast<std::size_t>(-1);
    static constexpr std::uint64_t kNoStop = static_cast<std::uint64_t>(-1);

    std::size_t used() const { return static_cast<std::size_t>(pos_ - text_.data()); }

    void put_piece(std::string_view bytes) {
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        pos_ += bytes.size();
    }

    // Where the room ends: at the buffer's end, or at the stop if that comes
    // first. A stop already reached counts as passed.
    void place_limit() {
        limit_ = base_ + text_.size();
        if (stop_ == kNoStop || stop_ >= passed_ + text_.size()) return;
        if (stop_ <= position()) {
            past_stop_ = true;
            stop_ = kNoStop;
            return;
        }
        limit_ = base_ + (stop_ - passed_);
    }

    void make_room(std::size_t n) {
        if (stop_ != kNoStop && position() + n > stop_) {
            past_stop_ = true;
            stop_ = kNoStop;
            place_limit();
            if (static_cast<std::size_t>(limit_ - pos_) >= n) return;
        }
        std::size_t used = this->used();
        if (sink_) {
            // Passes on what is not held back, then grows only if the held
            // text and the new piece do not fit.
            std::size_t ready = held_ == kNotHeld ? used : held_;
            pass_on(ready);
            used -= ready;
            if (text_.size() < used + n) text_.resize(std::max(used + n, 2 * text_.size()));
        } else {
            constexpr std::size_t kStep = 64 * 1024;
            std::size_t need = used + n;
            std::size_t capacity = text_.capacity();
            text_.resize(need <= capacity ? std::min(capacity, need + kStep) : std::max(need + kStep, capacity * 2));
        }
        base_ = text_.data();
        pos_ = base_ + used;
        place_limit();
    }

    // Gives the first `n` bytes of the buffer to the sink (after a failed
    // write, to nobody) and moves the rest to the front.
    void pass_on(std::size_t n) {
        if (n == 0) return;
        if (sink_status_.ok()) sink_status_ = sink_->write({text_.data(), n});
        passed_ += n;
        std::size_t used = this->used();
        std::memmove(text_.data(), text_.data() + n, used - n);
        pos_ = text_.data() + (used - n);
        if (held_ != kNotHeld) held_ -= n;
    }

    std::string buffer_;  // streaming: the text not yet passed on
    std::string& text_;   // the string appended to, or buffer_
    LuaTextSink* sink_ = nullptr;
    std::uint64_t passed_ = 0;     // bytes given to the sink, gone from text_
    std::size_t held_ = kNotHeld;  // where in text_ the held text starts
    std::uint64_t stop_ = kNoStop;
    bool past_stop_ = false;
    Status sink_status_;
    char* base_;   // text_.data(), kept at hand for position()
    char* pos_;    // where the next byte goes
    char* limit_;  // the end of the room there is now, or the stop
};

}  // namespace detail

namespace {

using detail::LuaOut;

static_assert(kMaxKeptDepth >= kMaxLuaDepth, "the reader keeps every value the conversion writes");

constexpr const char* kTooDeep = "pack is nested too deeply";
constexpr const char* kBadNumber = "bad number";

constexpr std::array<bool, 256> make_escape_table() {
    std::array<bool, 256> escape{};
    for (int c = 0; c < 256; ++c) escape[c] = c < 0x20 || c > 0x7E || c == '"' || c == '\\';
    return escape;
}
constexpr auto kNeedsEscape = make_escape_table();

// Longest text of a double: "-0." and 323 zeros and 17 digits.
constexpr std::size_t kMaxDoubleText = 3 + 323 + 17;

// Copies `n` bytes to `out` and returns the end. Names and numbers are short:
// up to 16 bytes are copied as two pieces of a fixed size that overlap in
// the middle, which reads and writes only the bytes asked for, without the
// call a copy of any length takes.
QBT_ALWAYS_INLINE char* copy_bytes(char* out, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::memcpy(out, from, 8);
        std::memcpy(out + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(out, from, 4);
        std::memcpy(out + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t k = 0; k < n; ++k) out[k] = from[k];
    } else {
        std::memcpy(out, from, n);
    }
    return out + n;
}

// Writes the bytes of a Lua string literal from `bytes` up to the first
// that must be escaped; returns where it stopped in `bytes`. Looks at eight
// bytes at a time while eight are left, copying all eight each time: the
// room asked for a string (four bytes per byte) leaves space for that.
QBT_ALWAYS_INLINE const char* copy_unescaped(char*& out, const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t stops = non_plain_lanes(word_scan::load(p));
        std::memcpy(out, p, 8);
        if (stops) {
            std::size_t clean = word_scan::first_marked(stops);
            out += clean;
            return p + clean;
        }
        out += 8;
        p += 8;
    }
    while (p != end && !kNeedsEscape[static_cast<unsigned char>(*p)]) *out++ = *p++;
    return p;
}

// Writes `bytes` as they stand between the quotation marks of a Lua string
// literal; needs room for four bytes per byte.
char* put_escaped_bytes(char* out, std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while ((p = copy_unescaped(out, p, end)) != end) {
        auto c = static_cast<unsigned char>(*p++);
        *out++ = '\\';
        if (c == '"' || c == '\\') {
            *out++ = static_cast<char>(c);
        } else {
            *out++ = static_cast<char>('0' + c / 100);
            *out++ = static_cast<char>('0' + c / 10 % 10);
            *out++ = static_cast<char>('0' + c % 10);
        }
    }
    return out;
}

char* put_escaped_string(char* out, std::string_view bytes) {
    *out++ = '"';
    out = put_escaped_bytes(out, bytes);
    *out++ = '"';
    return out;
}

// A string known to need no escapes is copied between its quotation marks.
QBT_ALWAYS_INLINE char* put_plain_string(char* out, std::string_view bytes) {
    *out++ = '"';
    out = copy_bytes(out, bytes.data(), bytes.size());
    *out++ = '"';
    return out;
}

QBT_ALWAYS_INLINE char* put_string(char* out, std::string_view bytes, bool plain) {
    return plain ? put_plain_string(out, bytes) : put_escaped_string(out, bytes);
}

// A string literal, in pieces when it is long.
void write_string(LuaOut& out, std::string_view bytes) {
    if (bytes.size() * 4 + 2 <= kPieceBytes) {
        out.done(put_escaped_string(out.room(bytes.size() * 4 + 2), bytes));
        return;
    }
    out.put('"');
    constexpr std::size_t kRun = kPieceBytes / 4;
    for (std::size_t at = 0; at < bytes.size(); at += kRun) {
        std::string_view run = bytes.substr(at, kRun);
        out.done(put_escaped_bytes(out.room(run.size() * 4), run));
    }
    out.put('"');
}

// Writes significant digits d1…dn (no leading or trailing zeros) of the
// value d1.d2…dn × 10^exponent positionally.
char* put_positional(char* out, bool negative, const char* digits, int count, int exponent) {
    if (negative) *out++ = '-';
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -exponent - 1, '0');
        return std::copy_n(digits, count, out);
    }
    if (count <= exponent + 1) {
        out = std::copy_n(digits, count, out);
        return std::fill_n(out, exponent + 1 - count, '0');
    }
    out = std::copy_n(digits, exponent + 1, out);
    *out++ = '.';
    return std::copy_n(digits + exponent + 1, count - exponent - 1, out);
}

char* put_double(char* out, double value) {
    const ShortestDecimal d = shortest_decimal(value);
    if (d.count == 1 && d.digits[0] == '0') {
        if (d.negative) *out++ = '-';
        *out++ = '0';
        return out;
    }
    return put_positional(out, d.negative, d.digits, d.count, d.exponent);
}

// A double from the text of a JSON number. A text with at most 15
// significant digits in the normal range is its own shortest round-trip
// form, as no two such decimals round to the same double; its digits are
// written as they are. Any other text goes through the double.
const char* write_number_text(LuaOut& out, std::string_view text) {
    DecimalNumber number = decompose_json_number(text);
    if (number.zero) {
        out.put(number.negative ? "-0" : "0");
        return nullptr;
    }
    if (number.exact && number.count <= 15 && number.exponent >= -300 && number.exponent <= 300) {
        int exponent = static_cast<int>(number.exponent);
        char* room = out.room(static_cast<std::size_t>(number.count + std::abs(exponent) + 3));
        out.done(put_positional(room, number.negative, number.digits, number.count, exponent));
        return nullptr;
    }
    double value = parse_json_double(text);
    if (!std::isfinite(value)) return kBadNumber;
    out.done(put_double(out.room(kMaxDoubleText), value));
    return nullptr;
}

// Whether a number's text is a short decimal: a fraction part, no exponent,
// at most 16 characters. Such a text has at most 15 significant digits and
// an exponent far inside the normal range, so (as write_number_text says) its
// own digits are the shortest that read back as its double.
QBT_ALWAYS_INLINE bool is_short_decimal(JsonValue number) {
    return number.has_fraction() && !number.has_exponent() && number.text().size() <= 16;
}

// Writes a short decimal positionally from its own digits: the text without
// the fraction's trailing zeros, and without the point if nothing follows it
// ("2.50" is 2.5, "-0.0" is -0, "10.0" is 10), which is what put_positional
// writes for its digits.
QBT_ALWAYS_INLINE char* put_short_decimal(char* out, std::string_view text) {
    std::size_t end = text.size();
    while (text[end - 1] == '0') --end;  // stops at the point at the latest
    if (text[end - 1] == '.') --end;
    return copy_bytes(out, text.data(), end);
}

// Whether `name` is exactly how a signed 64-bit integer is written in
// decimal: no plus sign, no leading zeros, no "-0", in range.
QBT_ALWAYS_INLINE bool is_canonical_integer(std::string_view name) {
    const char* d = name.data();
    std::size_t n = name.size();
    if (n == 0 || static_cast<unsigned char>(d[0]) > '9') return false;  // most names: a letter first
    bool minus = d[0] == '-';
    d += minus;
    n -= minus;
    if (n == 0 || n > 19) return false;
    if (d[0] < '1' || d[0] > '9') return n == 1 && d[0] == '0' && !minus;  // "0", not "-0" or "05"
    for (std::size_t k = 1; k < n; ++k)
        if (d[k] < '0' || d[k] > '9') return false;
    if (n < 19) return true;
    std::int64_t value;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    return ec == std::errc{} && ptr == name.data() + name.size();
}

QBT_ALWAYS_INLINE char* put_key(char* out, const JsonMember& member) {
    *out++ = '[';
    if (is_canonical_integer(member.name)) {
        out = copy_bytes(out, member.name.data(), member.name.size());
    } else {
        out = put_string(out, member.name, member.plain_name);
    }
    *out++ = ']';
    *out++ = '=';
    return out;
}

// Room enough for put_scalar to write `value`.
QBT_ALWAYS_INLINE std::size_t scalar_room(JsonValue value) { return value.text().size() * 4 + 8; }

// Writes a value that needs neither a container's nor a double's conversion
// and returns the end of its text, or returns nullptr for any other value.
// JSON writes integers the way Lua does (no plus sign, no leading zeros), so
// their text is copied; so is an unsigned integer of up to 18 digits, which
// is always below 2^63. From 2^63 up, unsigned integers become doubles.
QBT_ALWAYS_INLINE char* put_scalar(char* out, JsonValue value) {
    switch (value.kind()) {
    case JsonKind::null:
        return std::copy_n("nil", 3, out);
    case JsonKind::boolean:
        return value.boolean() ? std::copy_n("true", 4, out) : std::copy_n("false", 5, out);
    case JsonKind::string:
        return put_string(out, value.text(), value.is_plain_text());
    case JsonKind::unsigned_integer:
        if (value.text().size() >= 19 &&
            value.unsigned_value() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return nullptr;
        [[fallthrough]];
    case JsonKind::negative_integer: {
        std::string_view text = value.text();
        return copy_bytes(out, text.data(), text.size());
    }
    case JsonKind::floating_point:
        return is_short_decimal(value) ? put_short_decimal(out, value.text()) : nullptr;
    default:
        return nullptr;
    }
}

// A walk that counts the cost of what it writes, as measure_lua_cost()
// does, and stops at its limits: more than `constant_limit` constants, the
// text past the writer's stop, or a piece of text too long to write in one
// go (the walk keeps its text in memory, so it writes no long pieces).
struct Tally {
    std::uint64_t constants = 0;
    int registers = 0;  // those of the value written last
    std::uint64_t constant_limit = 0;

    // Whether to stop before a member or element whose text may take up
    // to `room` bytes.
    bool must_stop(const LuaOut& out, std::size_t room) const {
        return constants > constant_limit || out.past_stop() || room > kPieceBytes;
    }
};

// A walk that only writes.
struct NoTally {};

template <class T>
inline constexpr bool kCounts = std::is_same_v<T, Tally>;

// What a counting walk returns where it stopped at a limit (never an error
// anyone sees).
constexpr const char* kStopped = "stopped at a limit";

// A scalar: one constant, one register.
template <class T>
QBT_ALWAYS_INLINE void count_scalar(T& tally) {
    if constexpr (kCounts<T>) {
        ++tally.constants;
        tally.registers = 1;
    }
}

// "[name]" as a table index, in pieces when the name is long.
void write_key(LuaOut& out, std::string_view name) {
    if (name.size() * 4 + 4 > kPieceBytes) {  // far longer than any integer
        out.put('[');
        write_string(out, name);
        out.put(']');
        return;
    }
    char* p = out.room(name.size() * 4 + 4);
    *p++ = '[';
    p = is_canonical_integer(name) ? copy_bytes(p, name.data(), name.size()) : put_escaped_string(p, name);
    *p++ = ']';
    out.done(p);
}

template <class T>
const char* write_value(LuaOut& out, JsonValue value, int depth, T& tally);

// Writes an array's element of `room` bytes at most, after a comma unless
// it is the first, when it is a scalar put_scalar writes; true if written.
// Otherwise writes only the comma.
QBT_ALWAYS_INLINE bool put_scalar_element(LuaOut& out, JsonValue element, std::size_t room, bool first, int depth) {
    if (room > kPieceBytes) {
        if (!first) out.put(',');
        return false;
    }
    char* p = out.room(room);
    if (!first) *p++ = ',';
    if (depth + 1 <= kMaxLuaDepth) {
        if (char* end = put_scalar(p, element)) {
            out.done(end);
            return true;
        }
    }
    out.done(p);
    return false;
}

// array: "{" elements joined by "," "}"
template <class T>
const char* write_array(LuaOut& out, JsonValue array, int depth, T& tally) {
    // Integers below 2^63 in magnitude and plain text strings read the same
    // in Lua as in JSON, and so do commas: such an array is copied whole.
    if (std::string_view simple = array.simple_elements_text(); !simple.empty() && depth + 1 <= kMaxLuaDepth) {
        if constexpr (kCounts<T>) {
            if (tally.must_stop(out, simple.size() + 2)) return kStopped;
            std::uint64_t count = count_packed_elements(simple);
            tally.constants += 1 + count;
            tally.registers = 1 + static_cast<int>(std::min<std::uint64_t>(count, kLuaListItemsPerStore));
        }
        if (simple.size() + 2 > kPieceBytes) {
            out.put('{');
            out.put(simple);
            out.put('}');
            return nullptr;
        }
        char* p = out.room(simple.size() + 2);
        *p++ = '{';
        p = copy_bytes(p, simple.data(), simple.size());
        *p++ = '}';
        out.done(p);
        return nullptr;
    }
    if constexpr (kCounts<T>) ++tally.constants;
    int registers = 1;
    int waiting = 0;  // list items held in registers before this one
    out.put('{');
    bool first = true;
    for (JsonValue element : array.elements()) {
        const std::size_t room = 1 + scalar_room(element);
        if constexpr (kCounts<T>) {
            if (tally.must_stop(out, room)) return kStopped;
        }
        if (put_scalar_element(out, element, room, first, depth)) {
            count_scalar(tally);
        } else if (const char* error = write_value(out, element, depth + 1, tally)) {
            return error;
        }
        first = false;
        if constexpr (kCounts<T>) {
            registers = std::max(registers, 1 + waiting + tally.registers);
            waiting = waiting + 1 == kLuaListItemsPerStore ? 0 : waiting + 1;
        }
    }
    out.put('}');
    if constexpr (kCounts<T>) tally.registers = registers;
    return nullptr;
}

// object: "{\n", then per member "[key]=value,\n", then "}"
template <class T>
const char* write_object(LuaOut& out, JsonValue object, int depth, T& tally) {
    out.put("{\n");
    if constexpr (kCounts<T>) ++tally.constants;
    int registers = 1;
    const char* error = nullptr;
    object.for_each_member([&](const JsonMember& member) {
        const std::size_t room = member.name.size() * 4 + 5 + scalar_room(member.value) + 2;
        if constexpr (kCounts<T>) {
            if (tally.must_stop(out, room)) {
                error = kStopped;
                return false;
            }
            ++tally.constants;  // the name
        }
        if (room <= kPieceBytes) {
            char* p = out.room(room);
            p = put_key(p, member);
            if (depth + 1 <= kMaxLuaDepth) {
                if (char* end = put_scalar(p, member.value)) {
                    end[0] = ',';
                    end[1] = '\n';
                    out.done(end + 2);
                    count_scalar(tally);
                    if constexpr (kCounts<T>) registers = std::max(registers, 3);
                    return true;
                }
            }
            out.done(p);
        } else {
            write_key(out, member.name);
            out.put('=');
        }
        if ((error = write_value(out, member.value, depth + 1, tally))) return false;
        out.put(",\n");
        if constexpr (kCounts<T>) registers = std::max(registers, 2 + tally.registers);
        return true;
    });
    if (error) return error;
    out.put('}');
    if constexpr (kCounts<T>) tally.registers = registers;
    return nullptr;
}

// The conversion proper; returns the message of its failure, or nullptr.
template <class T>
const char* write_value(LuaOut& out, JsonValue value, int depth, T& tally) {
    if (depth > kMaxLuaDepth) return kTooDeep;
    switch (value.kind()) {
    case JsonKind::array:
        return write_array(out, value, depth, tally);
    case JsonKind::object:
        return write_object(out, value, depth, tally);
    case JsonKind::too_deep:
        return kTooDeep;
    default: {
        count_scalar(tally);
        const std::size_t room = scalar_room(value);
        if (room > kPieceBytes) {  // a long string, or a number of many digits
            if constexpr (kCounts<T>) return kStopped;
            if (value.kind() != JsonKind::string) return write_number_text(out, value.text());
            write_string(out, value.text());
            return nullptr;
        }
        if (char* end = put_scalar(out.room(room), value)) {
            out.done(end);
            return nullptr;
        }
        return write_number_text(out, value.text());
    }
    }
}

}  // namespace

Status write_lua_value(std::string& buffer, JsonValue value, int depth) {
    LuaOut out(buffer);
    NoTally none;
    if (const char* error = write_value(out, value, depth, none)) return Error(error);
    return success();
}

void write_lua_string(std::string& buffer, std::string_view bytes) {
    LuaOut out(buffer);
    write_string(out, bytes);
}

void write_lua_key(std::string& buffer, std::string_view name) {
    LuaOut out(buffer);
    write_key(out, name);
}

void write_positional_double(std::string& buffer, double value) {
    LuaOut out(buffer);
    out.done(put_double(out.room(kMaxDoubleText), value));
}

LuaTextWriter::LuaTextWriter(std::string& text) : out_(std::make_unique<LuaOut>(text)) {}

LuaTextWriter::LuaTextWriter(LuaTextSink& sink, std::size_t buffer_bytes)
    : out_(std::make_unique<LuaOut>(sink, buffer_bytes)) {}

LuaTextWriter::~LuaTextWriter() = default;

void LuaTextWriter::raw(std::string_view bytes) { out_->put(bytes); }

void LuaTextWriter::key(std::string_view name) { write_key(*out_, name); }

void LuaTextWriter::index(std::uint64_t i) {
    char* p = out_->room(24);
    *p++ = '[';
    p = std::to_chars(p, p + 21, i).ptr;
    *p++ = ']';
    out_->done(p);
}

Status LuaTextWriter::value(JsonValue value, int depth) {
    NoTally none;
    if (const char* error = write_value(*out_, value, depth, none)) return Error(error);
    return success();
}

// No limit on a counting walk's text.
constexpr std::uint64_t kNoLimit = static_cast<std::uint64_t>(-1) - 1;

Result<CountedValue> LuaTextWriter::counted_value(JsonValue value, int depth, std::uint64_t constant_limit,
                                                  std::size_t byte_limit) {
    Tally tally;
    tally.constant_limit = constant_limit;
    const std::uint64_t start = out_->position();
    out_->set_stop(byte_limit < kNoLimit - start ? start + byte_limit : kNoLimit);
    const char* error = write_value(*out_, value, depth, tally);
    out_->clear_stop();
    if (error && error != kStopped) return Error(error);
    return CountedValue{error == nullptr, LuaCost{tally.constants, tally.registers}};
}

std::uint64_t LuaTextWriter::position() const { return out_->position(); }

std::uint64_t LuaTextWriter::hold() { return out_->hold(); }

void LuaTextWriter::cut_back(std::uint64_t mark) { out_->cut_back(mark); }

std::string_view LuaTextWriter::text_since(std::uint64_t mark) const {
    const char* from = out_->at(mark);
    return {from, static_cast<std::size_t>(out_->at(out_->position()) - from)};
}

void LuaTextWriter::release() { out_->release(); }

const Status& LuaTextWriter::sink_status() const { return out_->sink_status(); }

Status LuaTextWriter::finish() { return out_->finish(); }

}  // namespace qbt::packs
