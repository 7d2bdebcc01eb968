// Saved tables for the sharing tests, written as the game writes them and
// parsed with the program's own parser.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "sv/parser.hpp"

namespace qbt::testing {

// Parses `lua` as the value of one global and keeps the tree alive.
class SavedValue {
public:
    explicit SavedValue(const std::string& lua) {
        auto parsed = sv::parse_saved_variables("X = " + lua);
        if (!parsed.ok()) throw std::runtime_error("test input does not parse: " + parsed.error().display());
        globals_ = std::move(parsed).globals();
    }
    sv::SvValue value() const { return *globals_.find("X"); }

private:
    sv::SvGlobals globals_;
};

// A Lua table constructor of `fields` ({ name = value, ... }): field values
// are Lua text, written as they stand.
inline std::string lua_table(const std::map<std::string, std::string>& fields) {
    std::string out = "{";
    for (const auto& [name, value] : fields) out += " [\"" + name + "\"] = " + value + ",";
    return out + " }";
}

}  // namespace qbt::testing
