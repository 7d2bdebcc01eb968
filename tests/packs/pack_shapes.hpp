// Packs of the shapes that decide the layout of Shared.lua, as JSON text:
// long lists of distinct numbers, many small tables, crowded nesting, long
// strings.
#pragma once

#include <cstddef>
#include <string>

namespace qbt::packs::pack_shapes {

// A Quorbit_Shared pack of version 1 with `members` (JSON members) besides.
inline std::string pack_with(const std::string& members) {
    return "{\"pack\":\"Quorbit_Shared\",\"version\":1," + members + "}";
}

// `count` distinct integers from `first` on, as a JSON array.
inline std::string integers(std::size_t count, long long first = 1'000'000) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(first + static_cast<long long>(i));
    return out + "]";
}

// `count` small records {"a":1,"b":"x"} as a JSON array.
inline std::string records(std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += i ? ",{\"a\":1,\"b\":\"x\"}" : "{\"a\":1,\"b\":\"x\"}";
    return out + "]";
}

// An object of `count` records under names "k0", "k1", ..., each with a
// short list: members of an object, many functions' worth.
inline std::string keyed_records(std::size_t count) {
    std::string out = "{";
    for (std::size_t i = 0; i < count; ++i) {
        out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"a\":" + std::to_string(i % 97) +
               ",\"b\":\"x\",\"c\":[" + std::to_string(i) + ",2]}";
    }
    return out + "}";
}

// Arrays nested `levels` deep, each holding 49 numbers before the next:
// few constants, but many registers when written as one expression.
inline std::string crowded_nesting(int levels) {
    std::string out;
    for (int level = 0; level < levels; ++level) {
        out += "[";
        for (int i = 0; i < 49; ++i) out += std::to_string(level * 100 + i) + ",";
    }
    out += "0";
    return out + std::string(static_cast<std::size_t>(levels), ']');
}

// A list whose elements take every place in the layout: too large for a
// function (split), too many registers for one statement (split), too many
// for a chunk (a statement), large but fitting, and small; and objects
// nested three deep around a split member.
inline std::string layout_mix() {
    return "\"lb\":[" + records(70'000) + "," + integers(100'000) + ",{\"a\":" + records(30'000) + "}," +
           crowded_nesting(5) + "," + records(8'000) + "," + crowded_nesting(3) + "," + records(3'000) + "]," +
           "\"o\":{\"x\":{\"y\":{\"z\":" + records(90'000) + ",\"w\":" + records(8'000) + "}}}," +
           "\"r3000\":" + records(3'000) + ",\"r8000\":" + records(8'000);
}

// A JSON string of 2 MiB, every seventh byte a quotation mark or a 'b'.
inline std::string long_string() {
    std::string text(2u << 20, 'a');
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = (i % 3) ? '"' : 'b';
    std::string json = "\"";
    for (char c : text) {
        if (c == '"') json += '\\';
        json += c;
    }
    return json + "\"";
}

// A name of 300,000 bytes with an escaped tab near its start.
inline std::string long_name() {
    std::string name(300'000, 'n');
    name[5] = '\\';
    name.insert(6, "t");
    return "\"" + name + "\"";
}

}  // namespace qbt::packs::pack_shapes
