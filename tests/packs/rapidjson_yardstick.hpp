// RapidJSON's reader as the yardstick for the pack reader's grammar: what it
// makes of a text, and where the two differ on purpose. Shared by the
// agreement test and the fuzz target.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <string>
#include <utility>
#include <vector>

#include "packs/pack_json.hpp"

namespace qbt::packs::yardstick {

struct AcceptAll : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, AcceptAll> {
    bool Default() { return true; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
};

// "ok", or RapidJSON's message and " at offset {n}".
inline std::string rapidjson_outcome(const std::string& text) {
    std::string padded = text + std::string(8, '\0');  // its UTF-8 check may read past the end
    rapidjson::Reader reader;
    AcceptAll handler;
    rapidjson::StringStream stream(padded.c_str());
    auto result = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag>(stream, handler);
    if (!result) return std::string(rapidjson::GetParseError_En(result.Code())) + " at offset " +
                        std::to_string(result.Offset());
    return "ok";
}

inline bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The offset a message names, or 0.
inline std::size_t offset_of(const std::string& message) {
    auto at = message.rfind(" at offset ");
    return at == std::string::npos ? 0 : std::stoul(message.substr(at + 11));
}

// Where the two readers differ on purpose: RapidJSON ends the text at a NUL
// byte, gives raw control characters another message, lets a lone low
// surrogate escape through, rejects some finite numbers with a large exponent
// or many digits as too big, and lets some numbers too large for a double
// through.
inline bool differs_on_purpose(const std::string& text, const std::string& ours, const std::string& theirs) {
    if (text.find('\0') != std::string::npos) return true;
    if (starts_with(ours, "Unescaped control character") && starts_with(theirs, "Invalid escape character"))
        return offset_of(ours) == offset_of(theirs);
    if (starts_with(ours, "The surrogate pair")) {
        // A lone \udc00-\udfff, in either case.
        std::size_t at = offset_of(ours);
        auto lower = [&](std::size_t i) { return i < text.size() ? std::tolower(text[i]) : 0; };
        if (text.compare(at, 2, "\\u") == 0 && lower(at + 2) == 'd' && lower(at + 3) >= 'c' && lower(at + 3) <= 'f')
            return true;
    }
    if (starts_with(ours, "Number too big")) return true;
    if (starts_with(theirs, "Number too big"))  // then ours read past that number
        return ours == "ok" || offset_of(ours) > offset_of(theirs);
    return false;
}

// --- The tree ---
//
// Both trees are rendered as one text: each value's kind number, then a
// container's contents in brackets, a member as "name:value", or a
// scalar's text in quotes. Objects list one member per name, the last of
// each, in byte order of names; a non-empty container at depth 8 is
// JsonKind::too_deep with no contents.

struct TreeValue {
    JsonKind kind = JsonKind::null;
    std::string text;  // a string's bytes, a number's text
    std::vector<std::string> names;  // of an object's members, in text order
    std::vector<TreeValue> elements;  // an array's elements or an object's values
};

inline JsonKind number_kind(const std::string& text) {
    if (text.find_first_of(".eE") != std::string::npos || text == "-0") return JsonKind::floating_point;
    bool negative = text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    // Largest magnitudes: 2^64-1 unsigned, 2^63 negative.
    const std::string limit = negative ? "9223372036854775808" : "18446744073709551615";
    bool fits = digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
    if (!fits) return JsonKind::floating_point;
    return negative ? JsonKind::negative_integer : JsonKind::unsigned_integer;
}

// Builds a TreeValue from RapidJSON's events.
struct TreeBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
    TreeValue root;
    std::vector<TreeValue*> open;  // the containers being read
    std::string name;              // of the member whose value comes next

    bool add(TreeValue value) {
        if (open.empty()) {
            root = std::move(value);
            return true;
        }
        TreeValue& parent = *open.back();
        if (parent.kind == JsonKind::object) parent.names.push_back(name);
        parent.elements.push_back(std::move(value));
        return true;
    }
    TreeValue* last_added() {
        if (open.empty()) return &root;
        return &open.back()->elements.back();
    }
    bool Null() { return add({}); }
    bool Bool(bool) { return add({JsonKind::boolean, {}, {}, {}}); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        std::string text(s, n);
        return add({number_kind(text), text, {}, {}});
    }
    bool String(const char* s, rapidjson::SizeType n, bool) { return add({JsonKind::string, std::string(s, n), {}, {}}); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        name.assign(s, n);
        return true;
    }
    bool StartObject() { return start(JsonKind::object); }
    bool StartArray() { return start(JsonKind::array); }
    bool start(JsonKind kind) {
        add({kind, {}, {}, {}});
        open.push_back(last_added());
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool EndArray(rapidjson::SizeType) { return end(); }
    bool end() {
        open.pop_back();
        return true;
    }
};

inline std::string render_tree(const TreeValue& value, int depth = 0) {
    bool container = value.kind == JsonKind::array || value.kind == JsonKind::object;
    if (container && depth == kMaxKeptDepth && !value.elements.empty())
        return std::to_string(static_cast<int>(JsonKind::too_deep)) + "''";
    std::string out = std::to_string(static_cast<int>(value.kind));
    if (value.kind == JsonKind::object) {
        std::vector<std::pair<std::string, const TreeValue*>> last;  // by name, the last of each
        for (std::size_t i = 0; i < value.names.size(); ++i) last.emplace_back(value.names[i], &value.elements[i]);
        std::stable_sort(last.begin(), last.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out += "{";
        for (std::size_t i = 0; i < last.size(); ++i)
            if (i + 1 == last.size() || last[i].first != last[i + 1].first)
                out += last[i].first + ":" + render_tree(*last[i].second, depth + 1) + ",";
        return out + "}";
    }
    if (value.kind == JsonKind::array) {
        out += "[";
        for (const TreeValue& element : value.elements) out += render_tree(element, depth + 1) + ",";
        return out + "]";
    }
    return out + "'" + value.text + "'";
}

// RapidJSON's tree of `text`, rendered; nothing if it rejects the text.
inline std::optional<std::string> rapidjson_tree(const std::string& text) {
    std::string padded = text + std::string(8, '\0');
    rapidjson::Reader reader;
    TreeBuilder builder;
    rapidjson::StringStream stream(padded.c_str());
    auto result = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag>(stream, builder);
    if (!result) return std::nullopt;
    return render_tree(builder.root);
}

// The pack reader's tree, rendered the same way; `visit` chooses between
// the two ways of listing an object's members, the iterators and
// for_each_member.
inline std::string render_tree(JsonValue value, bool visit) {
    std::string out = std::to_string(static_cast<int>(value.kind()));
    if (value.kind() == JsonKind::object) {
        out += "{";
        auto add = [&](const JsonMember& member) {
            out += std::string(member.name) + ":" + render_tree(member.value, visit) + ",";
            return true;
        };
        if (visit) value.for_each_member(add);
        else
            for (const JsonMember& member : value.members()) add(member);
        return out + "}";
    }
    if (value.kind() == JsonKind::array) {
        out += "[";
        for (JsonValue element : value.elements()) out += render_tree(element, visit) + ",";
        return out + "]";
    }
    return out + "'" + std::string(value.text()) + "'";
}

}  // namespace qbt::packs::yardstick
