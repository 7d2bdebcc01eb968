// Writing the JSON objects of the upload bodies: compact, members in the
// order they are written, numbers in the program's JSON number forms, and
// strings in the bodies' reduced escape form (only quotation mark and
// backslash are escaped; the texts sent hold no control characters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_text.hpp"

namespace qbt::share {

class ObjectWriter {
public:
    // Opens the object with "{".
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

    void integer(std::string_view name, std::int64_t value) { json::append_integer(member(name), value); }
    void number(std::string_view name, double value) { json::append_double(member(name), value); }
    void text(std::string_view name, std::string_view value) { json::append_string_minimal(member(name), value); }
    void boolean(std::string_view name, bool value) { member(name) += value ? "true" : "false"; }
    void null(std::string_view name) { member(name) += "null"; }

    // Writes the separator, the quoted name and ":", and returns the text for
    // the caller to append the value to (an array, say).
    std::string& member(std::string_view name) {
        // The few bytes before the value go in with one append.
        char prefix[40];
        std::size_t n = 0;
        if (!first_) prefix[n++] = ',';
        first_ = false;
        prefix[n++] = '"';
        if (name.size() > sizeof prefix - 4) {
            out_.append(prefix, n);
            out_ += name;
            out_ += "\":";
            return out_;
        }
        name.copy(prefix + n, name.size());
        n += name.size();
        prefix[n++] = '"';
        prefix[n++] = ':';
        out_.append(prefix, n);
        return out_;
    }

    // Closes the object with "}".
    void close() { out_ += '}'; }

private:
    std::string& out_;
    bool first_ = true;
};

// Appends a JSON array: "[", each item as `write(item, out)` appends it,
// separated by ",", then "]".
template <class Items, class Write>
void append_array(std::string& out, const Items& items, Write write) {
    out += '[';
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        write(item, out);
    }
    out += ']';
}

}  // namespace qbt::share
