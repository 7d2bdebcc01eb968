#include "packs/lua_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "packs/json_number.hpp"

// The small writers, inlined into the loops over arrays and objects.
#if defined(__GNUC__) || defined(__clang__)
#define QBT_HOT_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define QBT_HOT_INLINE __forceinline
#else
#define QBT_HOT_INLINE inline
#endif

namespace qbt::packs {
namespace {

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

// Appends to a string through a raw pointer: the string is grown ahead of
// the writing in steps (zero-filled room, inside its capacity while it
// lasts) and cut to what was written when the writer goes.
class LuaOut {
public:
    explicit LuaOut(std::string& text) : text_(text), used_(text.size()) {}
    ~LuaOut() { text_.resize(used_); }
    LuaOut(const LuaOut&) = delete;
    LuaOut& operator=(const LuaOut&) = delete;

    // Room for `n` more bytes; write them, then call done() with the end.
    char* room(std::size_t n) {
        if (text_.size() - used_ < n) grow(n);
        return text_.data() + used_;
    }
    void done(char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }

    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void put(std::string_view bytes) {
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        used_ += bytes.size();
    }

private:
    void grow(std::size_t n) {
        constexpr std::size_t kStep = 64 * 1024;
        std::size_t need = used_ + n;
        std::size_t capacity = text_.capacity();
        text_.resize(need <= capacity ? std::min(capacity, need + kStep) : std::max(need + kStep, capacity * 2));
    }

    std::string& text_;
    std::size_t used_;
};

QBT_HOT_INLINE char* put_string(char* out, std::string_view bytes) {
    *out++ = '"';
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (!kNeedsEscape[c]) {
            *out++ = ch;
        } else if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = ch;
        } else {
            *out++ = '\\';
            *out++ = static_cast<char>('0' + c / 100);
            *out++ = static_cast<char>('0' + c / 10 % 10);
            *out++ = static_cast<char>('0' + c % 10);
        }
    }
    *out++ = '"';
    return out;
}

void write_string(LuaOut& out, std::string_view bytes) {
    out.done(put_string(out.room(bytes.size() * 4 + 2), bytes));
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
    // Shortest round-trip digits come from the scientific form "-d.ddde+xx".
    char text[40];
    const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    const char* p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    char digits[24];
    int count = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    ++p;
    bool negative_exponent = *p == '-';
    int exponent = 0;
    std::from_chars(p + 1, end, exponent);
    if (negative_exponent) exponent = -exponent;
    if (count == 1 && digits[0] == '0') {
        if (negative) *out++ = '-';
        *out++ = '0';
        return out;
    }
    return put_positional(out, negative, digits, count, exponent);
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

// Whether `name` is exactly how a signed 64-bit integer is written in
// decimal: no plus sign, no leading zeros, no "-0", in range.
QBT_HOT_INLINE bool is_canonical_integer(std::string_view name) {
    bool minus = !name.empty() && name[0] == '-';
    std::string_view digits = name.substr(minus ? 1 : 0);
    if (digits.empty() || digits.size() > 19) return false;
    if (digits[0] == '0' && (minus || digits.size() > 1)) return false;  // "-0", "05"
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    if (digits.size() < 19) return true;
    std::int64_t value;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    return ec == std::errc{} && ptr == name.data() + name.size();
}

QBT_HOT_INLINE char* put_key(char* out, std::string_view name) {
    *out++ = '[';
    if (is_canonical_integer(name)) out = std::copy(name.begin(), name.end(), out);
    else out = put_string(out, name);
    *out++ = ']';
    *out++ = '=';
    return out;
}

// Room enough for put_scalar to write `value`.
QBT_HOT_INLINE std::size_t scalar_room(JsonValue value) { return value.text().size() * 4 + 8; }

// Writes a value that is neither a container nor a double; JSON writes
// integers the way Lua does (no plus sign, no leading zeros), so their text
// is copied.
QBT_HOT_INLINE char* put_scalar(char* out, JsonValue value) {
    switch (value.kind()) {
    case JsonKind::null:
        return std::copy_n("nil", 3, out);
    case JsonKind::boolean:
        return value.boolean() ? std::copy_n("true", 4, out) : std::copy_n("false", 5, out);
    case JsonKind::string:
        return put_string(out, value.text());
    default: {
        std::string_view text = value.text();
        return std::copy(text.begin(), text.end(), out);
    }
    }
}

// Whether a value is written by put_scalar: not a container, not a double,
// not an unsigned integer beyond Lua's integers (written as the nearest double).
QBT_HOT_INLINE bool is_plain_scalar(JsonValue value) {
    switch (value.kind()) {
    case JsonKind::floating_point:
    case JsonKind::array:
    case JsonKind::object:
    case JsonKind::too_deep:
        return false;
    case JsonKind::unsigned_integer:
        return value.text().size() < 19 ||
               value.unsigned_value() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    default:
        return true;
    }
}

const char* write_value(LuaOut& out, JsonValue value, int depth);

// array: "{" elements joined by "," "}"
const char* write_array(LuaOut& out, JsonValue array, int depth) {
    out.put('{');
    bool first = true;
    for (JsonValue element : array.elements()) {
        if (!first) out.put(',');
        first = false;
        if (depth + 1 <= kMaxLuaDepth && is_plain_scalar(element)) {
            out.done(put_scalar(out.room(scalar_room(element)), element));
        } else if (const char* error = write_value(out, element, depth + 1)) {
            return error;
        }
    }
    out.put('}');
    return nullptr;
}

// object: "{\n", then per member "[key]=value,\n", then "}"
const char* write_object(LuaOut& out, JsonValue object, int depth) {
    out.put("{\n");
    for (const JsonMember& member : object.members()) {
        if (depth + 1 <= kMaxLuaDepth && is_plain_scalar(member.value)) {
            char* p = out.room(member.name.size() * 4 + 5 + scalar_room(member.value) + 2);
            p = put_scalar(put_key(p, member.name), member.value);
            *p++ = ',';
            *p++ = '\n';
            out.done(p);
            continue;
        }
        out.done(put_key(out.room(member.name.size() * 4 + 5), member.name));
        if (const char* error = write_value(out, member.value, depth + 1)) return error;
        out.put(",\n");
    }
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
    case JsonKind::floating_point:
    case JsonKind::unsigned_integer:
        if (!is_plain_scalar(value)) return write_number_text(out, value.text());
        [[fallthrough]];
    default:
        out.done(put_scalar(out.room(scalar_room(value)), value));
        return nullptr;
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

void write_positional_double(std::string& buffer, double value) {
    LuaOut out(buffer);
    out.done(put_double(out.room(kMaxDoubleText), value));
}

}  // namespace qbt::packs
