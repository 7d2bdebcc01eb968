#include "packs/lua_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "packs/byte_lanes.hpp"
#include "base/inline.hpp"
#include "base/shortest_decimal.hpp"
#include "packs/json_number.hpp"

// The small writers are QBT_ALWAYS_INLINE, inlined into the loops over
// arrays and objects.

namespace qbt::packs {

namespace detail {

// Appends to a string through a raw pointer: the string is grown ahead of
// the writing in steps (zero-filled room, inside its capacity while it
// lasts) and cut to what was written when the writer goes.
class LuaOut {
public:
    explicit LuaOut(std::string& text)
        : text_(text), pos_(text.data() + text.size()), limit_(text.data() + text.size()) {}
    ~LuaOut() { text_.resize(static_cast<std::size_t>(pos_ - text_.data())); }
    LuaOut(const LuaOut&) = delete;
    LuaOut& operator=(const LuaOut&) = delete;

    // Room for `n` more bytes; write them, then call done() with the end.
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(limit_ - pos_) < n) grow(n);
        return pos_;
    }
    void done(char* end) { pos_ = end; }

    void put(char c) {
        *room(1) = c;
        ++pos_;
    }
    void put(std::string_view bytes) {
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        pos_ += bytes.size();
    }

private:
    void grow(std::size_t n) {
        constexpr std::size_t kStep = 64 * 1024;
        auto used = static_cast<std::size_t>(pos_ - text_.data());
        std::size_t need = used + n;
        std::size_t capacity = text_.capacity();
        text_.resize(need <= capacity ? std::min(capacity, need + kStep) : std::max(need + kStep, capacity * 2));
        pos_ = text_.data() + used;
        limit_ = text_.data() + text_.size();
    }

    std::string& text_;
    char* pos_;    // where the next byte goes
    char* limit_;  // the end of the room the string has now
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
        std::uint64_t stops = lanes::string_stops(lanes::load(p));
        std::memcpy(out, p, 8);
        if (stops) {
            std::size_t clean = lanes::first_marked(stops);
            out += clean;
            return p + clean;
        }
        out += 8;
        p += 8;
    }
    while (p != end && !kNeedsEscape[static_cast<unsigned char>(*p)]) *out++ = *p++;
    return p;
}

char* put_escaped_string(char* out, std::string_view bytes) {
    *out++ = '"';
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

void write_string(LuaOut& out, std::string_view bytes) {
    out.done(put_escaped_string(out.room(bytes.size() * 4 + 2), bytes));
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

const char* write_value(LuaOut& out, JsonValue value, int depth);

// array: "{" elements joined by "," "}"
const char* write_array(LuaOut& out, JsonValue array, int depth) {
    // Integers below 2^63 in magnitude and plain text strings read the same
    // in Lua as in JSON, and so do commas: such an array is copied whole.
    if (std::string_view simple = array.simple_elements_text(); !simple.empty() && depth + 1 <= kMaxLuaDepth) {
        char* p = out.room(simple.size() + 2);
        *p++ = '{';
        p = copy_bytes(p, simple.data(), simple.size());
        *p++ = '}';
        out.done(p);
        return nullptr;
    }
    out.put('{');
    bool first = true;
    for (JsonValue element : array.elements()) {
        char* p = out.room(1 + scalar_room(element));
        if (!first) *p++ = ',';
        first = false;
        if (depth + 1 <= kMaxLuaDepth) {
            if (char* end = put_scalar(p, element)) {
                out.done(end);
                continue;
            }
        }
        out.done(p);
        if (const char* error = write_value(out, element, depth + 1)) return error;
    }
    out.put('}');
    return nullptr;
}

// object: "{\n", then per member "[key]=value,\n", then "}"
const char* write_object(LuaOut& out, JsonValue object, int depth) {
    out.put("{\n");
    const char* error = nullptr;
    object.for_each_member([&](const JsonMember& member) {
        char* p = out.room(member.name.size() * 4 + 5 + scalar_room(member.value) + 2);
        p = put_key(p, member);
        if (depth + 1 <= kMaxLuaDepth) {
            if (char* end = put_scalar(p, member.value)) {
                end[0] = ',';
                end[1] = '\n';
                out.done(end + 2);
                return true;
            }
        }
        out.done(p);
        if ((error = write_value(out, member.value, depth + 1))) return false;
        out.put(",\n");
        return true;
    });
    if (error) return error;
    out.put('}');
    return nullptr;
}

// The conversion proper; returns the message of its failure, or nullptr.
const char* write_value(LuaOut& out, JsonValue value, int depth) {
    if (depth > kMaxLuaDepth) return kTooDeep;
    switch (value.kind()) {
    case JsonKind::array:
        return write_array(out, value, depth);
    case JsonKind::object:
        return write_object(out, value, depth);
    case JsonKind::too_deep:
        return kTooDeep;
    default:
        if (char* end = put_scalar(out.room(scalar_room(value)), value)) {
            out.done(end);
            return nullptr;
        }
        return write_number_text(out, value.text());
    }
}

}  // namespace

Status write_lua_value(std::string& buffer, JsonValue value, int depth) {
    LuaOut out(buffer);
    if (const char* error = write_value(out, value, depth)) return Error(error);
    return success();
}

void write_lua_string(std::string& buffer, std::string_view bytes) {
    LuaOut out(buffer);
    write_string(out, bytes);
}

void write_lua_key(std::string& buffer, std::string_view name) {
    LuaTextWriter writer(buffer);
    writer.key(name);
}

void write_positional_double(std::string& buffer, double value) {
    LuaOut out(buffer);
    out.done(put_double(out.room(kMaxDoubleText), value));
}

LuaTextWriter::LuaTextWriter(std::string& text) : out_(std::make_unique<LuaOut>(text)) {}

LuaTextWriter::~LuaTextWriter() = default;

void LuaTextWriter::raw(std::string_view bytes) { out_->put(bytes); }

void LuaTextWriter::key(std::string_view name) {
    char* p = out_->room(name.size() * 4 + 4);
    *p++ = '[';
    p = is_canonical_integer(name) ? copy_bytes(p, name.data(), name.size()) : put_escaped_string(p, name);
    *p++ = ']';
    out_->done(p);
}

void LuaTextWriter::index(std::uint64_t i) {
    char* p = out_->room(24);
    *p++ = '[';
    p = std::to_chars(p, p + 21, i).ptr;
    *p++ = ']';
    out_->done(p);
}

Status LuaTextWriter::value(JsonValue value, int depth) {
    if (const char* error = write_value(*out_, value, depth)) return Error(error);
    return success();
}

}  // namespace qbt::packs
