#include "packs/pack_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "packs/json_number.hpp"

// The reader's steps, inlined into its loop: a call per value costs a good
// part of the reading time.
#if defined(__GNUC__) || defined(__clang__)
#define QBT_HOT_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define QBT_HOT_INLINE __forceinline
#else
#define QBT_HOT_INLINE inline
#endif

namespace qbt::packs {

using detail::JsonNode;

namespace {

using detail::kind_of;
using detail::kKindBits;
using detail::upper_of;

JsonNode make_node(JsonKind kind, std::uint32_t upper, std::uint32_t data) {
    return {static_cast<std::uint32_t>(kind) | (upper << kKindBits), data};
}

// Fixed texts of the reader's errors.
constexpr const char* kDocumentEmpty = "The document is empty.";
constexpr const char* kRootNotSingular = "The document root must not be followed by other values.";
constexpr const char* kValueInvalid = "Invalid value.";
constexpr const char* kMissName = "Missing a name for object member.";
constexpr const char* kMissColon = "Missing a colon after a name of object member.";
constexpr const char* kMissCommaOrCurly = "Missing a comma or '}' after an object member.";
constexpr const char* kMissCommaOrSquare = "Missing a comma or ']' after an array element.";
constexpr const char* kBadHex = "Incorrect hex digit after \\u escape in string.";
constexpr const char* kBadSurrogate = "The surrogate pair in string is invalid.";
constexpr const char* kBadEscape = "Invalid escape character in string.";
constexpr const char* kControlInString = "Unescaped control character in string.";
constexpr const char* kMissQuote = "Missing a closing quotation mark in string.";
constexpr const char* kBadEncoding = "Invalid encoding in string.";
constexpr const char* kNumberTooBig = "Number too big to be stored in double.";
constexpr const char* kMissFraction = "Miss fraction part in number.";
constexpr const char* kMissExponent = "Miss exponent in number.";

// Byte classes inside a string.
enum : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kHigh };

constexpr std::array<std::uint8_t, 256> make_string_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (c < 0x20) classes[c] = kControl;
        else if (c == '"') classes[c] = kQuote;
        else if (c == '\\') classes[c] = kBackslash;
        else if (c >= 0x80) classes[c] = kHigh;
        else classes[c] = kPlain;
    }
    return classes;
}
constexpr auto kStringClass = make_string_classes();

std::uint8_t string_class(char c) { return kStringClass[static_cast<unsigned char>(c)]; }

// Whether any of the eight bytes at `s` is not kPlain: a quotation mark, a
// backslash, below 0x20 or from 0x80. May say yes for a plain byte that
// follows one of those; never says no wrongly.
bool has_special_byte(const char* s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::uint64_t w;
    std::memcpy(&w, s, sizeof w);
    auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
    return ((w & kHighs) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length (2 to 4) of the well-formed UTF-8 sequence that starts with a byte
// of 0x80 or above at `s`, or 0 if it is ill-formed. Stops at the first byte
// that does not fit, so the NUL after the text ends a cut-off sequence.
int utf8_sequence_at(const char* s) {
    auto byte = [s](int k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(0);
    int need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (byte(1) < lo || byte(1) > hi) return 0;
    for (int k = 2; k <= need; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return need + 1;
}

// The value of four hex digits at `s`, or -1. Stops at the first non-hex byte.
long hex4_at(const char* s) {
    long value = 0;
    for (int k = 0; k < 4; ++k) {
        char c = s[k];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Writes the UTF-8 form of a scalar value at `out`; returns the end.
char* put_utf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

// Reads a JSON text in one pass without recursion. Works on the document's own
// text, which ends with a NUL (std::string guarantees one after the last
// byte): every scan stops there, so no scan needs a bounds check of its own;
// p_ == end_ tells the end of the text from a NUL byte inside it.
class JsonReader {
public:
    explicit JsonReader(JsonDocument& document)
        : doc_(document),
          begin_(document.text_.data()),
          p_(document.text_.data()),
          end_(document.text_.data() + document.text_.size()) {}

    Status read();

private:
    // What the text must hold next.
    enum class Next { value, member, after_value, done };

    // An open kept array or object.
    struct Frame {
        std::uint32_t node;     // its node
        std::uint32_t pending;  // where its member names start in pending_
    };

    // A member name waiting for its object's end, to be sorted.
    struct SortKey {
        std::uint64_t prefix;  // the name's first eight bytes, big-endian, zero-padded
        std::uint32_t node;
    };

    Next value();
    Next member();
    Next after_value();

    bool string(std::uint32_t& offset, std::uint32_t& length);
    bool escape(char*& read, char*& write);
    bool number();
    bool literal(const char* word, JsonKind kind, bool truth);

    void add(JsonNode node);
    void open(bool object);
    void close();
    void finish(std::uint32_t node, std::uint32_t pending);
    void sort_members(SortKey* first, SortKey* last);
    bool same_name(const SortKey& a, const SortKey& b) const;

    bool in_object() const {
        std::uint32_t top = depth_ - 1;
        return (open_objects_[top / 64] >> (top % 64)) & 1;
    }
    std::string_view name_of(std::uint32_t node) const {
        const JsonNode& n = doc_.nodes_[node];
        return {begin_ + n.data, upper_of(n)};
    }
    void skip_space() {
        while (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t') ++p_;
    }
    bool fail(const char* message, const char* at) {
        error_ = message;
        error_at_ = at;
        return false;
    }

    JsonDocument& doc_;
    char* const begin_;
    char* p_;
    const char* const end_;
    std::uint32_t depth_ = 0;                         // open arrays and objects
    std::vector<std::uint64_t> open_objects_;         // a bit per open container, 1 for an object
    std::array<Frame, kMaxKeptDepth + 1> frames_{};   // the kept open containers, by depth
    std::vector<SortKey> pending_;                    // names of the kept open objects
    const char* error_ = nullptr;
    const char* error_at_ = nullptr;
};

Status JsonReader::read() {
    // Every kept value takes at least two bytes of text but the last, so these
    // reservations are never outgrown; memory not written to is never touched.
    doc_.nodes_.reserve(doc_.text_.size() / 2 + 2);
    doc_.members_.reserve(doc_.text_.size() / 2 + 2);

    skip_space();
    Next next = Next::value;
    while (next != Next::done && !error_) {
        switch (next) {
        case Next::value: next = value(); break;
        case Next::member: next = member(); break;
        case Next::after_value: next = after_value(); break;
        case Next::done: break;
        }
    }
    if (error_)
        return Error(std::string(error_) + " at offset " + std::to_string(error_at_ - begin_));
    return success();
}

// value = object / array / string / number / "true" / "false" / "null"
QBT_HOT_INLINE JsonReader::Next JsonReader::value() {
    char c = *p_;
    switch (c) {
    case '{':
    case '[': {
        bool object = c == '{';
        open(object);
        ++p_;
        skip_space();
        if (*p_ == (object ? '}' : ']')) {
            ++p_;
            close();
            return Next::after_value;
        }
        return object ? Next::member : Next::value;
    }
    case '"': {
        std::uint32_t offset, length;
        if (!string(offset, length)) return Next::done;
        add(make_node(JsonKind::string, length, offset));
        return Next::after_value;
    }
    case 't': literal("true", JsonKind::boolean, true); return Next::after_value;
    case 'f': literal("false", JsonKind::boolean, false); return Next::after_value;
    case 'n': literal("null", JsonKind::null, false); return Next::after_value;
    default:
        if (depth_ == 0 && (p_ == end_ || c == ']' || c == '}' || c == ',' || c == ':')) {
            fail(kDocumentEmpty, p_);
            return Next::done;
        }
        number();
        return Next::after_value;
    }
}

// member = string ":" value, the name kept like a value at the member's depth
QBT_HOT_INLINE JsonReader::Next JsonReader::member() {
    if (*p_ != '"') {
        fail(kMissName, p_);
        return Next::done;
    }
    std::uint32_t offset, length;
    if (!string(offset, length)) return Next::done;
    if (depth_ <= kMaxKeptDepth) {
        std::uint64_t prefix = 0;
        for (std::uint32_t k = 0; k < 8 && k < length; ++k)
            prefix |= std::uint64_t{static_cast<unsigned char>(begin_[offset + k])} << (56 - 8 * k);
        pending_.push_back({prefix, static_cast<std::uint32_t>(doc_.nodes_.size())});
    }
    add(make_node(JsonKind::string, length, offset));
    skip_space();
    if (*p_ != ':') {
        fail(kMissColon, p_);
        return Next::done;
    }
    ++p_;
    skip_space();
    return Next::value;
}

// After a value: the end of the text, or "," / the closing bracket of its container.
QBT_HOT_INLINE JsonReader::Next JsonReader::after_value() {
    skip_space();
    if (depth_ == 0) {
        if (p_ != end_) fail(kRootNotSingular, p_);
        return Next::done;
    }
    bool object = in_object();
    if (*p_ == ',') {
        ++p_;
        skip_space();
        return object ? Next::member : Next::value;
    }
    if (*p_ == (object ? '}' : ']')) {
        ++p_;
        close();
        return Next::after_value;
    }
    fail(object ? kMissCommaOrCurly : kMissCommaOrSquare, p_);
    return Next::done;
}

// Keeps a value found at the current depth, or marks the depth-8 container
// that holds it as too deep.
QBT_HOT_INLINE void JsonReader::add(JsonNode node) {
    if (depth_ <= kMaxKeptDepth) {
        doc_.nodes_.push_back(node);
    } else if (depth_ == kMaxKeptDepth + 1) {
        JsonNode& holder = doc_.nodes_[frames_[kMaxKeptDepth].node];
        holder.tag = static_cast<std::uint32_t>(JsonKind::too_deep);
    }
}

QBT_HOT_INLINE void JsonReader::open(bool object) {
    if (depth_ <= kMaxKeptDepth)
        frames_[depth_] = {static_cast<std::uint32_t>(doc_.nodes_.size()),
                           static_cast<std::uint32_t>(pending_.size())};
    add(make_node(object ? JsonKind::object : JsonKind::array, 0, 0));
    if (depth_ / 64 >= open_objects_.size()) open_objects_.push_back(0);
    std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    if (object) open_objects_[depth_ / 64] |= bit;
    else open_objects_[depth_ / 64] &= ~bit;
    ++depth_;
}

QBT_HOT_INLINE void JsonReader::close() {
    --depth_;
    if (depth_ <= kMaxKeptDepth) finish(frames_[depth_].node, frames_[depth_].pending);
}

// Completes a kept container: its end, and for an object its member index,
// sorted by name bytes with only the last of each name.
void JsonReader::finish(std::uint32_t index, std::uint32_t pending) {
    JsonNode& node = doc_.nodes_[index];
    JsonKind kind = kind_of(node);
    auto end = static_cast<std::uint32_t>(doc_.nodes_.size());
    if (kind != JsonKind::object) {
        node.tag = make_node(kind, end, 0).tag;
        return;
    }
    auto position = static_cast<std::uint32_t>(doc_.members_.size());
    SortKey* first = pending_.data() + pending;
    SortKey* last = pending_.data() + pending_.size();
    sort_members(first, last);
    doc_.members_.push_back(0);
    // Same names stay in text order, so the last of each run is the one to keep.
    for (SortKey* key = first; key != last; ++key)
        if (key + 1 == last || !same_name(key[0], key[1])) doc_.members_.push_back(key->node);
    doc_.members_[position] = static_cast<std::uint32_t>(doc_.members_.size() - position - 1);
    pending_.resize(pending);
    doc_.nodes_[index] = make_node(JsonKind::object, end, position);
}

// Sorts names by their bytes, the same names in text order. The first eight
// bytes, compared as one number, decide most comparisons.
void JsonReader::sort_members(SortKey* first, SortKey* last) {
    auto before = [this](const SortKey& a, const SortKey& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        int order = name_of(a.node).compare(name_of(b.node));
        return order < 0 || (order == 0 && a.node < b.node);
    };
    if (last - first > 16) {
        std::sort(first, last, before);
        return;
    }
    if (first == last) return;
    for (SortKey* it = first + 1; it != last; ++it) {
        SortKey key = *it;
        SortKey* hole = it;
        for (; hole != first && before(key, hole[-1]); --hole) *hole = hole[-1];
        *hole = key;
    }
}

bool JsonReader::same_name(const SortKey& a, const SortKey& b) const {
    return a.prefix == b.prefix && name_of(a.node) == name_of(b.node);
}

// string = quotation-mark *char quotation-mark, decoded in place: the result
// starts where the string's first character was and is never longer than
// the text it came from.
QBT_HOT_INLINE bool JsonReader::string(std::uint32_t& offset, std::uint32_t& length) {
    char* read = p_ + 1;
    // Until the first escape nothing moves.
    for (;;) {
        while (read + 8 <= end_ && !has_special_byte(read)) read += 8;
        while (string_class(*read) == kPlain) ++read;
        if (string_class(*read) == kHigh) {
            int n = utf8_sequence_at(read);
            if (n == 0) return fail(kBadEncoding, read);
            read += n;
            continue;
        }
        break;
    }
    char* write = read;
    for (;;) {
        switch (string_class(*read)) {
        case kPlain:
            *write++ = *read++;
            break;
        case kHigh: {
            int n = utf8_sequence_at(read);
            if (n == 0) return fail(kBadEncoding, read);
            for (int k = 0; k < n; ++k) *write++ = *read++;
            break;
        }
        case kBackslash:
            if (!escape(read, write)) return false;
            break;
        case kControl:
            return fail(read == end_ ? kMissQuote : kControlInString, read);
        case kQuote:
            offset = static_cast<std::uint32_t>(p_ + 1 - begin_);
            length = static_cast<std::uint32_t>(write - (p_ + 1));
            p_ = read + 1;
            return true;
        }
    }
}

// One escape sequence at `read`, its character written at `write`.
bool JsonReader::escape(char*& read, char*& write) {
    char* start = read;
    char e = read[1];
    char simple = 0;
    switch (e) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return fail(kBadEscape, start);
    }
    if (simple) {
        *write++ = simple;
        read += 2;
        return true;
    }
    long unit = hex4_at(read + 2);
    if (unit < 0) return fail(kBadHex, start);
    read += 6;
    auto cp = static_cast<std::uint32_t>(unit);
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(kBadSurrogate, start);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (read[0] != '\\' || read[1] != 'u') return fail(kBadSurrogate, start);
        long low = hex4_at(read + 2);
        if (low < 0) return fail(kBadHex, start);
        if (low < 0xDC00 || low > 0xDFFF) return fail(kBadSurrogate, start);
        read += 6;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
    }
    write = put_utf8(write, cp);
    return true;
}

// number = [ minus ] int [ frac ] [ exp ]
QBT_HOT_INLINE bool JsonReader::number() {
    char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (*p_ == '0') {
        ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
        while (is_digit(*p_)) ++p_;
    } else {
        return fail(kValueInvalid, p_);
    }
    bool fraction = false, exponent = false;
    if (*p_ == '.') {
        ++p_;
        if (!is_digit(*p_)) return fail(kMissFraction, p_);
        while (is_digit(*p_)) ++p_;
        fraction = true;
    }
    if (*p_ == 'e' || *p_ == 'E') {
        ++p_;
        if (*p_ == '+' || *p_ == '-') ++p_;
        if (!is_digit(*p_)) return fail(kMissExponent, p_);
        while (is_digit(*p_)) ++p_;
        exponent = true;
    }
    std::string_view text(start, static_cast<std::size_t>(p_ - start));
    JsonKind kind = classify_json_number(text, !fraction && !exponent);
    if (kind == JsonKind::floating_point && json_number_overflows(text, exponent))
        return fail(kNumberTooBig, start);
    add(make_node(kind, static_cast<std::uint32_t>(text.size()),
                  static_cast<std::uint32_t>(start - begin_)));
    return true;
}

QBT_HOT_INLINE bool JsonReader::literal(const char* word, JsonKind kind, bool truth) {
    for (const char* w = word; *w; ++w, ++p_)
        if (*p_ != *w) return fail(kValueInvalid, p_);
    add(make_node(kind, truth ? 1 : 0, 0));
    return true;
}

Result<JsonDocument> parse_json(std::string text) {
    JsonDocument document;
    if (text.size() > kMaxJsonTextSize) return Error("JSON text is too large");
    document.text_ = std::move(text);
    JsonReader reader(document);
    QBT_TRY(reader.read());
    return document;
}

// --- The tree ---

std::uint64_t JsonValue::unsigned_value() const {
    std::uint64_t value = 0;
    std::string_view t = text();
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

std::int64_t JsonValue::negative_value() const {
    std::int64_t value = 0;
    std::string_view t = text();
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

double JsonValue::double_value() const { return is_number() ? parse_json_double(text()) : 0.0; }

std::optional<JsonValue> JsonValue::find(std::string_view name) const {
    if (kind() != JsonKind::object) return std::nullopt;
    const std::uint32_t* entry = document_->members_.data() + node().data;
    const std::uint32_t* first = entry + 1;
    const std::uint32_t* last = first + *entry;
    auto name_of = [this](std::uint32_t index) {
        const JsonNode& n = document_->nodes_[index];
        return std::string_view(document_->text_.data() + n.data, upper_of(n));
    };
    const std::uint32_t* it = std::lower_bound(
        first, last, name, [&](std::uint32_t index, std::string_view n) { return name_of(index) < n; });
    if (it == last || name_of(*it) != name) return std::nullopt;
    return JsonValue(document_, *it + 1);
}

}  // namespace qbt::packs
