#include "packs/pack_json.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/inline.hpp"
#include "base/utf8.hpp"
#include "base/word_scan.hpp"
#include "packs/json_number.hpp"
#include "packs/pack_json_node.hpp"
#include "packs/pack_json_order.hpp"
#include "packs/plain_text_lanes.hpp"

// The reader's steps are QBT_ALWAYS_INLINE: a call per value costs a good
// part of the reading time.

namespace qbt::packs {
namespace {

using json_tree::MemberOrder;
using json_tree::NameKey;
using json_tree::Node;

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

// Names of one object beyond which their room is given back when it closes
// (JsonReader::give_back_names): 256 KiB of them.
constexpr std::size_t kResidentNames = 256 * 1024 / sizeof(NameKey);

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

// Reads a JSON text in one pass without recursion. Works on the tree's own
// text, which ends with a NUL (std::string guarantees one after the last
// byte): every scan stops there, so no scan needs a bounds check of its own;
// p_ == end_ tells the end of the text from a NUL byte inside it. Scans that
// look at eight bytes at once do so only while eight bytes are left.
//
// Values, names and punctuation are looked for where they usually are,
// right after what came before; white space is skipped only once the byte
// there turns out to be some.
//
// Not in the unnamed namespace: there GCC inlines read() into parse_json()
// and pack_array() into finish(), and the reading loop takes 1% more
// instructions.
class JsonReader {
public:
    explicit JsonReader(json_tree::Tree& tree)
        : tree_(tree),
          begin_(tree.text.data()),
          p_(tree.text.data()),
          end_(tree.text.data() + tree.text.size()),
          order_(tree) {}

    Status read();

private:
    // What the text must hold next.
    enum class Next { value, member, after_value, done };

    // An open kept array or object.
    struct Frame {
        std::uint32_t node;     // its node
        std::uint32_t pending;  // where its member names start in pending_
    };

    // A string as read: where its bytes are after decoding, and whether they
    // are plain text (see JsonValue::is_plain_text).
    struct StringSpan {
        std::uint32_t offset;
        std::uint32_t length;
        bool plain;
    };

    // The grammar, a step per rule.
    Next value();
    Next member();
    Next after_value();
    bool string(StringSpan& span);
    bool decode_from_escape(char* first, char* read, StringSpan& span);
    bool escape(char*& read, char*& write);
    bool number();
    bool literal(const char* word, JsonKind kind, bool truth);

    // Scans.
    char* skip_plain(char* read) const;
    char* skip_digits(char* p) const;
    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skip_space() {
        while (is_space(*p_)) ++p_;
    }

    // The tree.
    void add(Node node);
    void open(bool object);
    void close();
    void finish(std::uint32_t node, std::uint32_t pending);
    void give_back_names();
    bool pack_array(std::uint32_t array);

    bool open_is_object(std::size_t depth) const { return (open_objects_[depth / 64] >> (depth % 64)) & 1; }
    std::uint32_t node_count() const { return static_cast<std::uint32_t>(count_); }
    std::uint32_t offset_of(const char* p) const { return static_cast<std::uint32_t>(p - begin_); }
    bool fail(const char* message, const char* at) {
        error_ = message;
        error_at_ = at;
        return false;
    }

    json_tree::Tree& tree_;
    char* const begin_;
    char* p_;
    const char* const end_;
    // The counters are std::size_t, not std::uint32_t like the fields of a
    // node, so that the compiler knows a node written does not change them.
    Node* nodes_ = nullptr;                          // the tree's nodes
    std::size_t count_ = 0;                          // nodes written
    std::size_t depth_ = 0;                          // open arrays and objects
    bool in_object_ = false;                         // whether the innermost open one is an object
    std::vector<std::uint64_t> open_objects_;        // a bit per open container, 1 for an object
    std::array<Frame, kMaxKeptDepth + 1> frames_{};  // the kept open containers, by depth
    std::vector<NameKey> pending_;                   // names of the kept open objects
    MemberOrder order_;                              // puts each kept object in name order
    const char* error_ = nullptr;
    const char* error_at_ = nullptr;
};

Status JsonReader::read() {
    // Every kept value takes at least two bytes of text (itself and what
    // ends or follows it) but the last one read and the open arrays and
    // objects, of which at most kMaxKeptDepth + 1 are kept: the nodes never
    // outgrow this, however the text ends. Memory not written to is never
    // touched.
    tree_.nodes = std::make_unique_for_overwrite<Node[]>(tree_.text.size() / 2 + kMaxKeptDepth + 3);
    nodes_ = tree_.nodes.get();
    // Room for one name of an open object per 64 bytes of text, more than a
    // large object of records has, so that the names are not copied into
    // fresh memory again each time the room runs out. Room that is not
    // written is never touched.
    pending_.reserve(tree_.text.size() / 64 + 64);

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
    tree_.node_count = count_;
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
        add(json_tree::string_node(s.offset, s.length, s.plain));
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
    if (depth_ <= kMaxKeptDepth) pending_.push_back(json_tree::name_key(begin_ + s.offset, s.length, node_count(), end_));
    add(json_tree::string_node(s.offset, s.length, s.plain));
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

// escape = "\" ( quotation-mark / "\" / "/" / "b" / "f" / "n" / "r" / "t" / "u" 4HEXDIG ),
// a high surrogate's "\u" followed by its low one's; the one at `read`,
// its character written at `write`.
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
    json_tree::NumberParts parts;
    if (*p_ == '.') {
        ++p_;
        if (!is_ascii_digit(*p_)) return fail(kMissFraction, p_);
        p_ = skip_digits(p_ + 1);
        parts.add_fraction();
    }
    if (*p_ == 'e' || *p_ == 'E') {
        ++p_;
        if (*p_ == '+' || *p_ == '-') ++p_;
        if (!is_ascii_digit(*p_)) return fail(kMissExponent, p_);
        p_ = skip_digits(p_ + 1);
        parts.add_exponent();
    }
    std::string_view text(start, static_cast<std::size_t>(p_ - start));
    JsonKind kind = classify_json_number(text, parts.integer());
    if (kind == JsonKind::floating_point && json_number_overflows(text, parts.exponent()))
        return fail(kNumberTooBig, start);
    add(json_tree::number_node(kind, offset_of(start), static_cast<std::uint32_t>(text.size()), parts));
    return true;
}

// literal = "true" / "false" / "null", the word given
QBT_ALWAYS_INLINE bool JsonReader::literal(const char* word, JsonKind kind, bool truth) {
    for (const char* w = word; *w; ++w, ++p_)
        if (*p_ != *w) return fail(kValueInvalid, p_);
    add(json_tree::literal_node(kind, truth));
    return true;
}

// The first byte from `read` on that is not plain in a string: a quotation
// mark, a backslash, a control byte (the NUL after the text among them), 0x7F
// or a byte from 0x80.
QBT_ALWAYS_INLINE char* JsonReader::skip_plain(char* read) const {
    while (end_ - read >= 8) {
        word_scan::Word stops = non_plain_lanes(word_scan::load(read));
        if (stops) return read + word_scan::first_marked(stops);
        read += 8;
    }
    while (string_class(*read) == kPlain) ++read;
    return read;
}

// The first byte from `p` on that is not a digit.
QBT_ALWAYS_INLINE char* JsonReader::skip_digits(char* p) const {
    while (end_ - p >= 8) {
        word_scan::Word stops = word_scan::non_digit_lanes(word_scan::load(p));
        if (stops) return p + word_scan::first_marked(stops);
        p += 8;
    }
    while (is_ascii_digit(*p)) ++p;
    return p;
}

// Keeps a value found at the current depth, or marks the depth-8 container
// that holds it as too deep.
QBT_ALWAYS_INLINE void JsonReader::add(Node node) {
    if (depth_ <= kMaxKeptDepth) {
        nodes_[count_++] = node;
    } else if (depth_ == kMaxKeptDepth + 1) {
        nodes_[frames_[kMaxKeptDepth].node] = json_tree::too_deep_node();
    }
}

QBT_ALWAYS_INLINE void JsonReader::open(bool object) {
    if (depth_ <= kMaxKeptDepth) frames_[depth_] = {node_count(), static_cast<std::uint32_t>(pending_.size())};
    add(json_tree::open_node(object ? JsonKind::object : JsonKind::array, offset_of(p_)));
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

// Completes a kept container, the last value read: its span, and for an
// object the order of its members (pack_json_order.hpp).
void JsonReader::finish(std::uint32_t index, std::uint32_t pending) {
    const Node opened = nodes_[index];
    switch (json_tree::kind_of(opened)) {
    case JsonKind::array:
        if (!pack_array(index)) nodes_[index] = json_tree::array_node(node_count() - index, json_tree::bracket_offset(opened));
        return;
    case JsonKind::object: {
        const std::size_t names = pending_.size() - pending;
        const MemberOrder::Ordered ordered =
            order_.order(index, count_, depth_, pending_.data() + pending, pending_.data() + pending_.size());
        pending_.resize(pending);
        if (names > kResidentNames) give_back_names();
        count_ = index + ordered.span;
        nodes_[index] = json_tree::object_node(ordered.span, ordered.layout);
        return;
    }
    default:  // too deep: its contents were not kept
        return;
    }
}

// Moves the names of the open objects into a fresh room of the same size
// and frees the old one, whose pages the names of a large object just
// closed had touched. Freed, a block that large goes back to the system,
// and room not yet written to takes no memory: the rest of the tree is
// read without those names still resident.
void JsonReader::give_back_names() {
    std::vector<NameKey> fresh;
    fresh.reserve(pending_.capacity());
    fresh.assign(pending_.begin(), pending_.end());
    pending_.swap(fresh);
}

// Keeps the array at node `array`, the last value read and just closed, as
// its text (see json_tree::array_is_packed) if that text is elements that
// read the same in Lua as in JSON, integers below 2^63 in magnitude and
// plain text strings, and a comma between each two: the conversion copies
// such an array whole, and nothing needs its elements' nodes, which are
// given back but one that holds the text. Returns whether it did.
bool JsonReader::pack_array(std::uint32_t array) {
    const std::uint32_t first = array + 1;
    const std::uint32_t end = node_count();
    if (first == end) return false;
    std::size_t length = end - first - 1;  // of the elements' text: the commas, then each element
    for (std::uint32_t k = first; k < end; ++k) {
        const Node& element = nodes_[k];
        JsonKind kind = json_tree::kind_of(element);
        std::uint32_t element_length = json_tree::text_length(element);
        if (kind == JsonKind::string && json_tree::string_is_plain(element)) element_length += 2;  // as written: no escapes
        else if (kind != JsonKind::negative_integer && (kind != JsonKind::unsigned_integer || element_length > 18))
            return false;  // any other kind, containers among them
        length += element_length;
    }
    // Between the brackets, p_ being just past the closing one, is only
    // that: no white space.
    std::uint32_t open = json_tree::bracket_offset(nodes_[array]);
    if (offset_of(p_) - 1 - (open + 1) != length) return false;
    nodes_[array] = json_tree::packed_array_node(open);
    nodes_[first] = json_tree::packed_text_node(open + 1, static_cast<std::uint32_t>(length));
    count_ = first + 1;
    return true;
}

Result<JsonDocument> parse_json(std::string text) {
    JsonDocument document;
    if (text.size() > kMaxJsonTextSize) return Error("JSON text is too large");
    document.tree_.text = std::move(text);
    JsonReader reader(document.tree_);
    QBT_TRY(reader.read());
    return document;
}

}  // namespace qbt::packs
