#include "packs/pack_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "packs/byte_lanes.hpp"
#include "packs/json_number.hpp"

// The reader's steps are QBT_ALWAYS_INLINE: a call per value costs a good
// part of the reading time.

namespace qbt::packs {

using detail::JsonNode;

namespace {

using detail::kind_of;
using detail::kKindBits;
using detail::kOffsetMask;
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

// Byte classes inside a string. kDelete (0x7F) is as good as kPlain to JSON,
// but a string holding it is not plain text.
enum : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kHigh, kDelete };

constexpr std::array<std::uint8_t, 256> make_string_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (c < 0x20) classes[c] = kControl;
        else if (c == '"') classes[c] = kQuote;
        else if (c == '\\') classes[c] = kBackslash;
        else if (c >= 0x80) classes[c] = kHigh;
        else if (c == 0x7F) classes[c] = kDelete;
        else classes[c] = kPlain;
    }
    return classes;
}
constexpr auto kStringClass = make_string_classes();

std::uint8_t string_class(char c) { return kStringClass[static_cast<unsigned char>(c)]; }

// The value of four hex digits at `s`, or -1. Stops at the first non-hex byte.
long hex4_at(const char* s) {
    long value = 0;
    for (int k = 0; k < 4; ++k) {
        int digit = hex_value(s[k]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

// Reads a JSON text in one pass without recursion. Works on the document's own
// text, which ends with a NUL (std::string guarantees one after the last
// byte): every scan stops there, so no scan needs a bounds check of its own;
// p_ == end_ tells the end of the text from a NUL byte inside it. Scans that
// look at eight bytes at once do so only while eight bytes are left.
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

    // A member name of a kept open object, in text order. Its first sixteen
    // bytes, compared as two numbers, decide most comparisons between names
    // without going back to the text.
    struct SortKey {
        std::uint64_t word0;  // the name's bytes 0-7, big-endian, zero past its end
        std::uint64_t word1;  // its bytes 8-15, the same way
        std::uint32_t node;   // its name node
        std::uint32_t length; // the name's length

        // Order by the two words and, where they tell all of both names, the
        // lengths: -1, 1, or 0 when the names are the same or only their
        // bytes from 16 on can tell. (When the words are the same and both
        // names end within them, the longer name's extra bytes are zeros: the
        // shorter name comes first.)
        friend int compare_words(const SortKey& a, const SortKey& b) {
            if (a.word0 != b.word0) return a.word0 < b.word0 ? -1 : 1;
            if (a.word1 != b.word1) return a.word1 < b.word1 ? -1 : 1;
            if (a.length != b.length && a.length <= 16 && b.length <= 16) return a.length < b.length ? -1 : 1;
            return 0;
        }
    };

    // A string as read: where its bytes are after decoding, and whether they
    // are plain text (see JsonValue::is_plain_text).
    struct StringSpan {
        std::uint32_t offset;
        std::uint32_t length;
        bool plain;
    };

    // An object out of name order, with more names than a member order code
    // holds, is moved into name order when it closes if its contents take at
    // most this many nodes (32 KiB); a larger one gets an index.
    static constexpr std::uint32_t kMaxMovedSpan = 4096;

    // Most names an object may have for its order to be remembered.
    static constexpr std::size_t kMaxShapeNames = 16;

    // Most names of an object that is ordered by sorting its names' text
    // positions (order_names) rather than its sort keys.
    static constexpr std::size_t kMaxOrderedNames = 32;

    // Shape::shared of names not shared yet.
    static constexpr std::uint32_t kNotShared = 0xFFFFFFFFu;

    // Fewest names for which sorting starts with a radix sort.
    static constexpr std::ptrdiff_t kMinRadixSort = 256;

    // The names of the last small object that closed at one depth, and their
    // order. Records of one kind tend to follow each other with the same
    // names in the same text order; they all sort the same way, so one sort
    // serves them all.
    struct Shape {
        std::size_t count = 0;  // names; 0 until an object was seen
        bool in_order = false;  // whether the names were already in name order
        std::uint32_t code = 0; // `order` as a member order code, for up to eight names
        std::uint32_t shared = kNotShared;  // the position of the names' shared list, once there is one
        std::size_t kept = 0;   // entries of `order`
        std::array<std::uint64_t, kMaxShapeNames> word0s;
        std::array<std::uint64_t, kMaxShapeNames> word1s;
        std::array<std::uint32_t, kMaxShapeNames> offsets;  // where the names are in the text
        std::array<std::uint32_t, kMaxShapeNames> lengths;
        std::array<std::uint8_t, kMaxOrderedNames> order;  // text positions of the kept names, in name order
    };

    Next value();
    Next member();
    Next after_value();

    bool string(StringSpan& span);
    bool decode_from_escape(char* first, char* read, StringSpan& span);
    bool escape(char*& read, char*& write);
    char* skip_plain(char* read) const;
    char* skip_digits(char* p) const;
    bool number();
    bool literal(const char* word, JsonKind kind, bool truth);

    void add(JsonNode node);
    void open(bool object);
    void close();
    void finish(std::uint32_t node, std::uint32_t pending);
    bool pack_array(std::uint32_t array);
    std::uint32_t member_order(std::uint32_t object, std::uint32_t& span, SortKey* first, SortKey* last);
    bool same_names(const Shape& shape, const SortKey* first, const SortKey* last) const;
    void learn_shape(Shape& shape, const SortKey* first, const SortKey* last) const;
    std::size_t order_names(const SortKey* first, const SortKey* last, std::uint8_t* order) const;
    std::size_t order_short_names(const SortKey* first, const SortKey* last, std::uint8_t* order) const;
    std::uint32_t move_in_order(std::uint32_t object, const SortKey* first, const std::uint8_t* order,
                                std::size_t kept);
    std::uint32_t index_in_order(std::uint32_t object, const SortKey* first, const std::uint8_t* order,
                                 std::size_t kept);
    std::uint32_t share_names(std::uint32_t object, std::uint32_t& span, const SortKey* first, Shape& shape);
    std::uint32_t add_shared_names(const SortKey* first, const Shape& shape);
    std::uint32_t place_contents(std::uint32_t object, const JsonNode* end);
    bool in_name_order(const SortKey* first, const SortKey* last) const;
    void sort_members(SortKey* first, SortKey* last);
    void sort_by_names(SortKey* first, SortKey* last) const;
    std::uint32_t move_into_name_order(std::uint32_t object, const SortKey* first, const SortKey* last);
    std::uint32_t index_members(std::uint32_t object, const SortKey* first, const SortKey* last);
    bool last_of_name(const SortKey* key, const SortKey* last) const;
    void radix_sort(SortKey* first, SortKey* last);
    std::uint64_t name_word(std::uint32_t offset, std::uint32_t length, std::uint32_t skip) const;

    // Order of two names by their bytes: negative, zero or positive.
    int compare_names(const SortKey& a, const SortKey& b) const {
        if (int order = compare_words(a, b)) return order;
        if (a.length <= 16 && b.length <= 16) return 0;
        return name_of(a.node).compare(name_of(b.node));
    }
    std::string_view name_of(std::uint32_t node) const {
        const JsonNode& n = nodes_[node];
        return {begin_ + (n.data & kOffsetMask), upper_of(n)};
    }
    bool open_is_object(std::size_t depth) const { return (open_objects_[depth / 64] >> (depth % 64)) & 1; }
    std::uint32_t node_count() const { return static_cast<std::uint32_t>(count_); }
    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skip_space() {
        while (is_space(*p_)) ++p_;
    }
    std::uint32_t offset_of(const char* p) const { return static_cast<std::uint32_t>(p - begin_); }
    bool fail(const char* message, const char* at) {
        error_ = message;
        error_at_ = at;
        return false;
    }

    JsonDocument& doc_;
    char* const begin_;
    char* p_;
    const char* const end_;
    // The counters are std::size_t, not std::uint32_t like the fields of a
    // node, so that the compiler knows a node written does not change them.
    JsonNode* nodes_ = nullptr;                       // the document's nodes
    std::size_t count_ = 0;                           // nodes written
    std::size_t depth_ = 0;                           // open arrays and objects
    bool in_object_ = false;                          // whether the innermost open one is an object
    std::vector<std::uint64_t> open_objects_;         // a bit per open container, 1 for an object
    std::array<Frame, kMaxKeptDepth + 1> frames_{};   // the kept open containers, by depth
    std::vector<SortKey> pending_;                    // names of the kept open objects
    std::vector<JsonNode> scratch_;                   // an object's members on their way into name order
    std::vector<SortKey> radix_buffer_;               // the other half of a radix sort
    std::array<Shape, kMaxKeptDepth + 1> shapes_{};   // by depth
    const char* error_ = nullptr;
    const char* error_at_ = nullptr;
};

Status JsonReader::read() {
    // Every kept value takes at least two bytes of text (itself and what
    // ends or follows it) but the last one read and the open arrays and
    // objects, of which at most kMaxKeptDepth + 1 are kept: the nodes never
    // outgrow this, however the text ends. Memory not written to is never
    // touched.
    doc_.nodes_ = std::make_unique_for_overwrite<JsonNode[]>(doc_.text_.size() / 2 + kMaxKeptDepth + 3);
    nodes_ = doc_.nodes_.get();
    // Room for one name of an open object per 64 bytes of text, more than a
    // large object of records has, so that the names are not copied into
    // fresh memory again each time the room runs out. Room that is not
    // written is never touched.
    pending_.reserve(doc_.text_.size() / 64 + 64);

    // Values, names and punctuation are looked for where they usually are,
    // right after what came before; white space is skipped only once the
    // byte there turns out to be some.
    skip_space();
    Next next = Next::value;
    for (;;) {
        switch (next) {
        case Next::value: next = value(); continue;
        case Next::member: next = member(); continue;
        case Next::after_value: next = after_value(); continue;
        case Next::done: break;
        }
        break;
    }
    doc_.node_count_ = count_;
    if (error_)
        return Error(std::string(error_) + " at offset " + std::to_string(error_at_ - begin_));
    return success();
}

// value = object / array / string / number / "true" / "false" / "null"
QBT_ALWAYS_INLINE JsonReader::Next JsonReader::value() {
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
        StringSpan s;
        if (!string(s)) return Next::done;
        add(make_node(JsonKind::string, s.length, s.offset | (s.plain ? detail::kPlainText : 0)));
        return Next::after_value;
    }
    case 't': return literal("true", JsonKind::boolean, true) ? Next::after_value : Next::done;
    case 'f': return literal("false", JsonKind::boolean, false) ? Next::after_value : Next::done;
    case 'n': return literal("null", JsonKind::null, false) ? Next::after_value : Next::done;
    case ' ':
    case '\n':
    case '\r':
    case '\t':
        skip_space();
        return Next::value;
    default:
        if (depth_ == 0 && (p_ == end_ || c == ']' || c == '}' || c == ',' || c == ':')) {
            fail(kDocumentEmpty, p_);
            return Next::done;
        }
        return number() ? Next::after_value : Next::done;
    }
}

// member = string ":" value, the name kept like a value at the member's depth
QBT_ALWAYS_INLINE JsonReader::Next JsonReader::member() {
    if (*p_ != '"') {
        skip_space();
        if (*p_ != '"') {
            fail(kMissName, p_);
            return Next::done;
        }
    }
    StringSpan s;
    if (!string(s)) return Next::done;
    if (depth_ <= kMaxKeptDepth)
        pending_.push_back(
            {name_word(s.offset, s.length, 0), name_word(s.offset, s.length, 8), node_count(), s.length});
    add(make_node(JsonKind::string, s.length, s.offset | (s.plain ? detail::kPlainText : 0)));
    if (*p_ != ':') {
        skip_space();
        if (*p_ != ':') {
            fail(kMissColon, p_);
            return Next::done;
        }
    }
    ++p_;
    return Next::value;
}

// After a value: the end of the text, or "," / the closing bracket of its container.
QBT_ALWAYS_INLINE JsonReader::Next JsonReader::after_value() {
    if (depth_ == 0) {
        skip_space();
        if (p_ != end_) fail(kRootNotSingular, p_);
        return Next::done;
    }
    if (*p_ == ',') {
        ++p_;
        return in_object_ ? Next::member : Next::value;
    }
    if (*p_ == (in_object_ ? '}' : ']')) {
        ++p_;
        close();
        return Next::after_value;
    }
    if (is_space(*p_)) {
        skip_space();
        return Next::after_value;
    }
    fail(in_object_ ? kMissCommaOrCurly : kMissCommaOrSquare, p_);
    return Next::done;
}

// Keeps a value found at the current depth, or marks the depth-8 container
// that holds it as too deep.
QBT_ALWAYS_INLINE void JsonReader::add(JsonNode node) {
    if (depth_ <= kMaxKeptDepth) {
        nodes_[count_++] = node;
    } else if (depth_ == kMaxKeptDepth + 1) {
        nodes_[frames_[kMaxKeptDepth].node].tag = static_cast<std::uint32_t>(JsonKind::too_deep);
    }
}

QBT_ALWAYS_INLINE void JsonReader::open(bool object) {
    if (depth_ <= kMaxKeptDepth) frames_[depth_] = {node_count(), static_cast<std::uint32_t>(pending_.size())};
    add(make_node(object ? JsonKind::object : JsonKind::array, 0, offset_of(p_)));
    if (depth_ / 64 >= open_objects_.size()) open_objects_.push_back(0);
    std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    if (object) open_objects_[depth_ / 64] |= bit;
    else open_objects_[depth_ / 64] &= ~bit;
    ++depth_;
    in_object_ = object;
}

QBT_ALWAYS_INLINE void JsonReader::close() {
    --depth_;
    if (depth_ <= kMaxKeptDepth) finish(frames_[depth_].node, frames_[depth_].pending);
    if (depth_ > 0) in_object_ = open_is_object(depth_ - 1);
}

// Completes a kept container: its span, and for an object the order of its
// members, by name bytes with only the last of each name.
void JsonReader::finish(std::uint32_t index, std::uint32_t pending) {
    JsonKind kind = kind_of(nodes_[index]);
    if (kind == JsonKind::array && pack_array(index)) return;
    std::uint32_t span = node_count() - index;
    std::uint32_t data = 0;
    if (kind == JsonKind::array) data = nodes_[index].data;  // the offset of its '['
    if (kind == JsonKind::object) {
        data = member_order(index, span, pending_.data() + pending, pending_.data() + pending_.size());
        pending_.resize(pending);
    }
    nodes_[index] = make_node(kind, span, data);
}

// Keeps the array at node `array`, the last value read and just closed, as
// its text (see detail::kPackedArray) if that text is elements that read the
// same in Lua as in JSON, integers below 2^63 in magnitude and plain text
// strings, and a comma between each two: the conversion copies such an array
// whole, and nothing needs its elements' nodes, which are given back but one
// that holds the text. Returns whether it did.
bool JsonReader::pack_array(std::uint32_t array) {
    const std::uint32_t first = array + 1;
    const std::uint32_t end = node_count();
    if (first == end) return false;
    std::size_t length = end - first - 1;  // of the elements' text: the commas, then each element
    for (std::uint32_t k = first; k < end; ++k) {
        const JsonNode& element = nodes_[k];
        JsonKind kind = kind_of(element);
        std::uint32_t element_length = upper_of(element);
        if (kind == JsonKind::string && (element.data & detail::kPlainText)) element_length += 2;  // as written: no escapes
        else if (kind != JsonKind::negative_integer && (kind != JsonKind::unsigned_integer || element_length > 18))
            return false;  // any other kind, containers among them
        length += element_length;
    }
    // Between the brackets, p_ being just past the closing one, is only
    // that: no white space.
    std::uint32_t open = nodes_[array].data;
    if (offset_of(p_) - 1 - (open + 1) != length) return false;
    nodes_[array] = make_node(JsonKind::array, 2, open | detail::kPackedArray);
    nodes_[first] = make_node(JsonKind::string, static_cast<std::uint32_t>(length), open + 1);
    count_ = first + 1;
    return true;
}

// Puts the members of the object at node `object`, the last value read, in
// name order, their names being first..last in text order; returns the
// object's data (see JsonNode), and its new span in `span` if the members
// were moved.
std::uint32_t JsonReader::member_order(std::uint32_t object, std::uint32_t& span, SortKey* first, SortKey* last) {
    auto names = static_cast<std::size_t>(last - first);
    if (names <= 1) return detail::kInNameOrder;
    if (names <= kMaxShapeNames) {
        Shape& shape = shapes_[depth_];
        if (!same_names(shape, first, last)) learn_shape(shape, first, last);
        else if (span <= kMaxMovedSpan) return share_names(object, span, first, shape);
        if (shape.in_order) return detail::kInNameOrder;
        if (shape.code) return detail::kMemberOrderCode | shape.code;
        if (span > kMaxMovedSpan) return index_in_order(object, first, shape.order.data(), shape.kept);
        span = move_in_order(object, first, shape.order.data(), shape.kept);
        return detail::kInNameOrder;
    }
    if (in_name_order(first, last)) return detail::kInNameOrder;
    if (names <= kMaxOrderedNames) {
        std::array<std::uint8_t, kMaxOrderedNames> order;
        std::size_t kept = order_names(first, last, order.data());
        if (span > kMaxMovedSpan) return index_in_order(object, first, order.data(), kept);
        span = move_in_order(object, first, order.data(), kept);
        return detail::kInNameOrder;
    }
    sort_members(first, last);
    if (span > kMaxMovedSpan) return index_members(object, first, last);
    span = move_into_name_order(object, first, last);
    return detail::kInNameOrder;
}

// Whether an object's names, in text order, are byte for byte those of `shape`.
bool JsonReader::same_names(const Shape& shape, const SortKey* first, const SortKey* last) const {
    if (shape.count != static_cast<std::size_t>(last - first)) return false;
    for (std::size_t i = 0; i < shape.count; ++i) {
        const SortKey& key = first[i];
        if (key.word0 != shape.word0s[i] || key.word1 != shape.word1s[i] || key.length != shape.lengths[i])
            return false;
        // The words hold the first sixteen bytes; only longer names have more to compare.
        if (key.length > 16 && std::memcmp(begin_ + (nodes_[key.node].data & kOffsetMask) + 16,
                                           begin_ + shape.offsets[i] + 16, key.length - 16) != 0)
            return false;
    }
    return true;
}

// Makes `shape` that of an object with the names first..last (at most
// kMaxShapeNames of them), sorting their text positions by name.
void JsonReader::learn_shape(Shape& shape, const SortKey* first, const SortKey* last) const {
    shape.count = static_cast<std::size_t>(last - first);
    for (std::size_t i = 0; i < shape.count; ++i) {
        shape.word0s[i] = first[i].word0;
        shape.word1s[i] = first[i].word1;
        shape.offsets[i] = nodes_[first[i].node].data & kOffsetMask;
        shape.lengths[i] = first[i].length;
    }
    shape.in_order = in_name_order(first, last);
    shape.kept = 0;
    shape.code = 0;
    shape.shared = kNotShared;
    if (shape.in_order) {
        for (std::size_t i = 0; i < shape.count; ++i) shape.order[shape.kept++] = static_cast<std::uint8_t>(i);
        return;
    }
    shape.kept = order_names(first, last, shape.order.data());
    if (shape.count <= detail::kMaxCodedMembers) {
        std::uint32_t places = 0;
        for (std::size_t j = shape.kept; j-- > 0;) places = places << 3 | shape.order[j];
        shape.code = places << 4 | static_cast<std::uint32_t>(shape.kept);
    }
}

namespace {

// Copies the nodes of one member, its name node and its value's, to `out`;
// returns the end.
JsonNode* copy_member(JsonNode* out, const JsonNode* name) {
    std::uint32_t value_span = detail::span_of(name[1]);
    out[0] = name[0];
    out[1] = name[1];
    if (value_span > 1) std::memcpy(out + 2, name + 2, (value_span - 1) * sizeof(JsonNode));
    return out + 1 + value_span;
}

// Copies the nodes of a value to `out`, which may overlap them from below;
// returns the end.
JsonNode* move_value(JsonNode* out, const JsonNode* value) {
    std::uint32_t span = detail::span_of(*value);
    out[0] = value[0];
    if (span > 1) std::memmove(out + 1, value + 1, (span - 1) * sizeof(JsonNode));
    return out + span;
}

}  // namespace

// Keeps the object at node `object`, the last value read, as its values
// alone, moved into the order `shape` gives; its names are then those of the
// shape's shared list, made from this object's names if the shape has none
// yet. Returns the object's data and its new span in `span`.
std::uint32_t JsonReader::share_names(std::uint32_t object, std::uint32_t& span, const SortKey* first,
                                      Shape& shape) {
    if (shape.shared == kNotShared) shape.shared = add_shared_names(first, shape);
    if (shape.in_order) {
        // Each value moves down over the names before it, never past its own place.
        JsonNode* out = nodes_ + object + 1;
        for (std::size_t j = 0; j < shape.kept; ++j) out = move_value(out, nodes_ + first[j].node + 1);
        count_ = static_cast<std::size_t>(out - nodes_);
        span = node_count() - object;
    } else {
        if (scratch_.empty()) scratch_.resize(kMaxMovedSpan);
        JsonNode* out = scratch_.data();
        for (std::size_t j = 0; j < shape.kept; ++j) out = move_value(out, nodes_ + first[shape.order[j]].node + 1);
        span = place_contents(object, out);
    }
    return detail::kSharedNames | shape.shared;
}

// Adds the names of an object in the order `shape` gives to the shared
// names; returns the list's position. Names decoded in the text stay where
// they are, so these name nodes stay valid when the object's own go.
std::uint32_t JsonReader::add_shared_names(const SortKey* first, const Shape& shape) {
    std::vector<JsonNode>& names = doc_.shared_names_;
    auto position = static_cast<std::uint32_t>(names.size());
    names.push_back({static_cast<std::uint32_t>(shape.kept), 0});
    for (std::size_t j = 0; j < shape.kept; ++j) names.push_back(nodes_[first[shape.order[j]].node]);
    return position;
}

// Puts the text positions of the names first..last (at most
// kMaxOrderedNames) in name order into `order`, only the last of each name;
// returns how many it put.
std::size_t JsonReader::order_names(const SortKey* first, const SortKey* last, std::uint8_t* order) const {
    if (std::size_t kept = order_short_names(first, last, order)) return kept;
    // Insertion sort of the positions; the same names stay in text order.
    auto count = static_cast<std::size_t>(last - first);
    std::array<std::uint8_t, kMaxOrderedNames> sorted;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t hole = i;
        for (; hole > 0 && compare_names(first[i], first[sorted[hole - 1]]) < 0; --hole) sorted[hole] = sorted[hole - 1];
        sorted[hole] = static_cast<std::uint8_t>(i);
    }
    std::size_t kept = 0;
    for (std::size_t j = 0; j < count; ++j)
        if (j + 1 == count || compare_names(first[sorted[j]], first[sorted[j + 1]]) != 0) order[kept++] = sorted[j];
    return kept;
}

// order_names for names of at most seven bytes (such as numbers), without
// comparing names: returns 0 if any name is longer. A name's first word
// then ends in a zero byte, which takes its length (3 bits) and its text
// position (5 bits): sorting these words as numbers sorts the names by their
// bytes, a name before any longer one that starts with it (its zero bytes,
// or the same NUL bytes and a smaller length), and the same names by text
// position.
std::size_t JsonReader::order_short_names(const SortKey* first, const SortKey* last, std::uint8_t* order) const {
    static_assert(kMaxOrderedNames <= 32, "a text position takes 5 bits");
    auto count = static_cast<std::size_t>(last - first);
    std::array<std::uint64_t, kMaxOrderedNames> keys;
    for (std::size_t i = 0; i < count; ++i) {
        if (first[i].length > 7) return 0;
        keys[i] = first[i].word0 | first[i].length << 5 | i;
    }
    for (std::size_t i = 1; i < count; ++i) {
        std::uint64_t key = keys[i];
        std::size_t hole = i;
        for (; hole > 0 && keys[hole - 1] > key; --hole) keys[hole] = keys[hole - 1];
        keys[hole] = key;
    }
    // Above the position, the same bits mean the same name.
    std::size_t kept = 0;
    for (std::size_t j = 0; j < count; ++j)
        if (j + 1 == count || keys[j] >> 5 != keys[j + 1] >> 5) order[kept++] = static_cast<std::uint8_t>(keys[j] & 31);
    return kept;
}

// Records the members of the object at node `object` in the member index in
// the order of the text positions order[0..kept) of its names first...;
// returns the index's position.
std::uint32_t JsonReader::index_in_order(std::uint32_t object, const SortKey* first, const std::uint8_t* order,
                                         std::size_t kept) {
    std::vector<std::uint32_t>& index = doc_.members_;
    auto position = static_cast<std::uint32_t>(index.size());
    index.push_back(static_cast<std::uint32_t>(kept));
    for (std::size_t j = 0; j < kept; ++j) index.push_back(first[order[j]].node - object);
    return position;
}

// Moves the members of the object at node `object`, the last value read, into
// the order of the text positions order[0..kept) of its names first...;
// returns the object's new span.
std::uint32_t JsonReader::move_in_order(std::uint32_t object, const SortKey* first, const std::uint8_t* order,
                                        std::size_t kept) {
    if (scratch_.empty()) scratch_.resize(kMaxMovedSpan);
    JsonNode* out = scratch_.data();
    for (std::size_t j = 0; j < kept; ++j) out = copy_member(out, nodes_ + first[order[j]].node);
    return place_contents(object, out);
}

// Whether the names come in strictly increasing byte order (which also means
// no name repeats), so that the members can stay as they are.
bool JsonReader::in_name_order(const SortKey* first, const SortKey* last) const {
    for (std::ptrdiff_t i = 1; i < last - first; ++i)
        if (compare_names(first[i - 1], first[i]) >= 0) return false;
    return true;
}

// Sorts names by their bytes, the same names in text order.
void JsonReader::sort_members(SortKey* first, SortKey* last) {
    if (last - first < kMinRadixSort) {
        sort_by_names(first, last);
        return;
    }
    // Many names: sort by the first eight bytes alone, then each run of
    // names that share them. The radix sort keeps text order among equal
    // bytes, as sort_by_names wants.
    radix_sort(first, last);
    for (SortKey* run = first; run != last;) {
        SortKey* end = run + 1;
        while (end != last && end->word0 == run->word0) ++end;
        if (end - run > 1) sort_by_names(run, end);
        run = end;
    }
}

// Sorts names by their bytes, the same names in text order, comparing.
void JsonReader::sort_by_names(SortKey* first, SortKey* last) const {
    auto before = [this](const SortKey& a, const SortKey& b) {
        int order = compare_names(a, b);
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

// Sorts by the first eight bytes of the names, stably: a counting pass per
// 11-bit digit of them, from the lowest, skipped where all names have the
// same digit. (Six passes over the keys rather than eight for bytes; the
// counts still fit in the cache.)
void JsonReader::radix_sort(SortKey* first, SortKey* last) {
    constexpr int kDigitBits = 11;
    constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
    constexpr std::uint64_t kDigitMask = (1u << kDigitBits) - 1;
    auto n = static_cast<std::size_t>(last - first);
    std::vector<std::array<std::uint32_t, 1u << kDigitBits>> counts(kDigits);
    for (const SortKey* key = first; key != last; ++key)
        for (int digit = 0; digit < kDigits; ++digit) ++counts[digit][(key->word0 >> (kDigitBits * digit)) & kDigitMask];
    radix_buffer_.resize(n);
    SortKey* from = first;
    SortKey* to = radix_buffer_.data();
    for (int digit = 0; digit < kDigits; ++digit) {
        auto& count = counts[digit];
        int shift = kDigitBits * digit;
        if (count[(first->word0 >> shift) & kDigitMask] == n) continue;
        std::uint32_t start = 0;
        for (std::uint32_t& c : count) {
            std::uint32_t here = c;
            c = start;
            start += here;
        }
        for (const SortKey* key = from; key != from + n; ++key) to[count[(key->word0 >> shift) & kDigitMask]++] = *key;
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

// Same names stay in text order when sorted, so the last of each run of the
// same name is the one to keep.
bool JsonReader::last_of_name(const SortKey* key, const SortKey* last) const {
    return key + 1 == last || compare_names(key[0], key[1]) != 0;
}

// Moves the members of the object at node `object`, the last value read, into
// the order of the sorted keys, keeping only the last of each name; returns
// the object's new span.
std::uint32_t JsonReader::move_into_name_order(std::uint32_t object, const SortKey* first, const SortKey* last) {
    if (scratch_.empty()) scratch_.resize(kMaxMovedSpan);
    JsonNode* out = scratch_.data();
    for (const SortKey* key = first; key != last; ++key)
        if (last_of_name(key, last)) out = copy_member(out, nodes_ + key->node);
    return place_contents(object, out);
}

// Puts the members gathered in scratch_ (up to `end`) back as the contents of
// the object at node `object`; returns its span. Spans and member indexes
// hold distances, not positions, so the containers inside the members stay
// whole when moved.
std::uint32_t JsonReader::place_contents(std::uint32_t object, const JsonNode* end) {
    auto contents = static_cast<std::uint32_t>(end - scratch_.data());
    std::memcpy(nodes_ + object + 1, scratch_.data(), contents * sizeof(JsonNode));
    count_ = object + 1 + contents;
    return 1 + contents;
}

// Records the sorted members of the object at node `object` in the member
// index, only the last of each name; returns the index's position.
std::uint32_t JsonReader::index_members(std::uint32_t object, const SortKey* first, const SortKey* last) {
    std::vector<std::uint32_t>& index = doc_.members_;
    auto position = static_cast<std::uint32_t>(index.size());
    index.push_back(0);
    for (const SortKey* key = first; key != last; ++key)
        if (last_of_name(key, last)) index.push_back(key->node - object);
    index[position] = static_cast<std::uint32_t>(index.size() - position - 1);
    return position;
}

// Eight bytes of a decoded name from byte `skip` on, as one big-endian
// number, zero past the name's end. Bytes between the decoded name and the
// next value may be left over from decoding; they are masked off like any
// other byte past the name.
QBT_ALWAYS_INLINE std::uint64_t JsonReader::name_word(std::uint32_t offset, std::uint32_t length,
                                                   std::uint32_t skip) const {
    if (length <= skip) return 0;
    const char* bytes = begin_ + offset + skip;
    std::uint32_t left = length - skip;
    if (end_ - bytes >= 8) {
        std::uint64_t word = lanes::load_big_endian(bytes);
        return left >= 8 ? word : word & ~(~std::uint64_t{0} >> (8 * left));
    }
    std::uint64_t word = 0;
    for (std::uint32_t k = 0; k < 8 && k < left; ++k)
        word |= std::uint64_t{static_cast<unsigned char>(bytes[k])} << (56 - 8 * k);
    return word;
}

// The first byte from `read` on that is not plain in a string: a quotation
// mark, a backslash, a control byte (the NUL after the text among them), 0x7F
// or a byte from 0x80.
QBT_ALWAYS_INLINE char* JsonReader::skip_plain(char* read) const {
    while (end_ - read >= 8) {
        std::uint64_t stops = lanes::string_stops(lanes::load(read));
        if (stops) return read + lanes::first_marked(stops);
        read += 8;
    }
    while (string_class(*read) == kPlain) ++read;
    return read;
}

// The first byte from `p` on that is not a digit.
QBT_ALWAYS_INLINE char* JsonReader::skip_digits(char* p) const {
    while (end_ - p >= 8) {
        std::uint64_t stops = lanes::non_digits(lanes::load(p));
        if (stops) return p + lanes::first_marked(stops);
        p += 8;
    }
    while (is_ascii_digit(*p)) ++p;
    return p;
}

// string = quotation-mark *char quotation-mark, decoded in place: the result
// starts where the string's first character was and is never longer than
// the text it came from. Until the first escape nothing moves.
QBT_ALWAYS_INLINE bool JsonReader::string(StringSpan& span) {
    char* const first = p_ + 1;
    char* read = first;
    bool plain = true;
    for (;;) {
        read = skip_plain(read);
        if (*read == '"') {
            span = {offset_of(first), static_cast<std::uint32_t>(read - first), plain};
            p_ = read + 1;
            return true;
        }
        std::uint8_t c = string_class(*read);
        if (c == kDelete) {
            ++read;
        } else if (c == kHigh) {
            std::size_t n = utf8::sequence_length({read, static_cast<std::size_t>(end_ - read)}, 0);
            if (n == 0) return fail(kBadEncoding, read);
            read += n;
        } else {
            return decode_from_escape(first, read, span);
        }
        plain = false;
    }
}

// The rest of a string from `read`, where an escape or a control byte is;
// its decoded bytes move up to close the gaps the escapes leave.
bool JsonReader::decode_from_escape(char* first, char* read, StringSpan& span) {
    char* write = read;
    for (;;) {
        switch (string_class(*read)) {
        case kDelete:
            *write++ = *read++;
            break;
        case kPlain: {
            char* run_end = skip_plain(read);
            std::memmove(write, read, static_cast<std::size_t>(run_end - read));
            write += run_end - read;
            read = run_end;
            break;
        }
        case kHigh: {
            std::size_t n = utf8::sequence_length({read, static_cast<std::size_t>(end_ - read)}, 0);
            if (n == 0) return fail(kBadEncoding, read);
            for (std::size_t k = 0; k < n; ++k) *write++ = *read++;
            break;
        }
        case kBackslash:
            if (!escape(read, write)) return false;
            break;
        case kControl:
            return fail(read == end_ ? kMissQuote : kControlInString, read);
        case kQuote:
            span = {offset_of(first), static_cast<std::uint32_t>(write - first), false};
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
    write = utf8::put_code_point(write, cp);
    return true;
}

// number = [ minus ] int [ frac ] [ exp ]
QBT_ALWAYS_INLINE bool JsonReader::number() {
    char* start = p_;
    if (*p_ == '-') ++p_;
    if (*p_ == '0') {
        ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
        p_ = skip_digits(p_ + 1);
    } else {
        return fail(kValueInvalid, p_);
    }
    std::uint32_t flags = 0;
    if (*p_ == '.') {
        ++p_;
        if (!is_ascii_digit(*p_)) return fail(kMissFraction, p_);
        p_ = skip_digits(p_ + 1);
        flags |= detail::kHasFraction;
    }
    if (*p_ == 'e' || *p_ == 'E') {
        ++p_;
        if (*p_ == '+' || *p_ == '-') ++p_;
        if (!is_ascii_digit(*p_)) return fail(kMissExponent, p_);
        p_ = skip_digits(p_ + 1);
        flags |= detail::kHasExponent;
    }
    std::string_view text(start, static_cast<std::size_t>(p_ - start));
    bool exponent = (flags & detail::kHasExponent) != 0;
    JsonKind kind = classify_json_number(text, flags == 0);
    if (kind == JsonKind::floating_point && json_number_overflows(text, exponent))
        return fail(kNumberTooBig, start);
    add(make_node(kind, static_cast<std::uint32_t>(text.size()), offset_of(start) | flags));
    return true;
}

QBT_ALWAYS_INLINE bool JsonReader::literal(const char* word, JsonKind kind, bool truth) {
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

std::uint32_t JsonDocument::packed_element_end(std::uint32_t offset) const {
    const char* p = text_.data() + offset;
    if (*p == '"') return static_cast<std::uint32_t>(std::strchr(p + 1, '"') + 1 - text_.data());
    if (*p == '-') ++p;
    while (is_ascii_digit(*p)) ++p;
    return static_cast<std::uint32_t>(p - text_.data());
}

JsonKind JsonValue::element_kind() const {
    switch (document_->text_[element_]) {
    case '"': return JsonKind::string;
    case '-': return JsonKind::negative_integer;
    default: return JsonKind::unsigned_integer;
    }
}

std::string_view JsonValue::element_text() const {
    std::uint32_t end = document_->packed_element_end(element_);
    std::string_view text(document_->text_.data() + element_, end - element_);
    return text.front() == '"' ? text.substr(1, text.size() - 2) : text;
}

double JsonValue::double_value() const { return is_number() ? parse_json_double(text()) : 0.0; }

std::optional<JsonValue> JsonValue::find(std::string_view name) const {
    if (kind() != JsonKind::object) return std::nullopt;
    if ((node().data & detail::kLayoutMask) != detail::kIndexed) {
        for (const JsonMember& member : members()) {
            if (member.name == name) return member.value;
            if (member.name > name) break;
        }
        return std::nullopt;
    }
    const std::uint32_t* entry = document_->members_.data() + node().data;
    const std::uint32_t* first = entry + 1;
    const std::uint32_t* last = first + *entry;
    auto name_of = [this](std::uint32_t distance) {
        const JsonNode& n = document_->nodes_[node_ + distance];
        return std::string_view(document_->text_.data() + (n.data & kOffsetMask), upper_of(n));
    };
    const std::uint32_t* it = std::lower_bound(
        first, last, name, [&](std::uint32_t distance, std::string_view n) { return name_of(distance) < n; });
    if (it == last || name_of(*it) != name) return std::nullopt;
    return JsonValue(document_, node_ + *it + 1);
}

}  // namespace qbt::packs
