#include "packs/shared_files.hpp"

#include "packs/lua_chunks.hpp"
#include "packs/lua_writer.hpp"

namespace qbt::packs {

Result<std::string> build_shared_lua(std::string_view pack_name, std::int64_t version,
                                     std::string_view source, JsonValue value) {
    std::string text;
    // Packs of the usual shape come out a little longer than their JSON; room
    // that is reserved but never written costs address space only.
    text.reserve(value.document().text_size() * 2 + 256);
    text += "-- Written by Quorbit Companion from Quorbit's ";
    text += pack_name;
    text += " data ";
    text += std::to_string(version);
    text += " (";
    text += source;
    text += ").\n";
    text += "-- Do not edit: the next newer download replaces this file.\n";
    // One assignment of the whole value while Lua can load it as one
    // function; beyond that, the value is built by several.
    bool is_table = value.kind() == JsonKind::array || value.kind() == JsonKind::object;
    if (is_table && !fits_one_lua_function(value)) {
        QBT_TRY(write_lua_fill_functions(text, pack_name, value));
        return text;
    }
    text += pack_name;
    text += " = ";
    QBT_TRY(write_lua_value(text, value, 0));
    text += '\n';
    return text;
}

std::string build_shared_toc(std::int64_t version) {
    std::string text;
    text += "## Interface: 16001\n";
    text += "## Title: Quorbit - Shared timetables\n";
    text += "## Notes: When boats, zeppelins and the tram leave and how long flights take, as players found them.\n";
    text += "## Author: Maelwick\n";
    text += "## Dependencies: Quorbit\n";
    text += "## LoadOnDemand: 1\n";
    text += "## X-Data-Version: " + std::to_string(version) + "\n";
    text += "## X-Generated: Quorbit Companion\n";
    text += "\n";
    text += kSharedLuaName;
    text += "\n";
    return text;
}

}  // namespace qbt::packs
