#include "packs/shared_files.hpp"

#include "packs/lua_chunks.hpp"
#include "packs/lua_writer.hpp"

namespace qbt::packs {

namespace {

Status write_shared_text(LuaTextWriter& out, std::string_view pack_name, std::int64_t version,
                         std::string_view source, JsonValue value) {
    out.raw("-- Written by Quorbit Companion from Quorbit's ");
    out.raw(pack_name);
    out.raw(" data ");
    out.raw(std::to_string(version));
    out.raw(" (");
    out.raw(source);
    out.raw(").\n");
    out.raw("-- Do not edit: the next newer download replaces this file.\n");
    // One assignment of the whole value while Lua can load it as one
    // function; beyond that, the value is built by several.
    bool is_table = value.kind() == JsonKind::array || value.kind() == JsonKind::object;
    if (is_table && !fits_one_lua_function(value)) return write_lua_fill_functions(out, pack_name, value);
    out.raw(pack_name);
    out.raw(" = ");
    QBT_TRY(out.value(value, 0));
    out.raw("\n");
    return success();
}

}  // namespace

Status write_shared_lua(LuaTextSink& sink, std::string_view pack_name, std::int64_t version,
                        std::string_view source, JsonValue value, std::size_t buffer_bytes) {
    LuaTextWriter out(sink, buffer_bytes);
    Status converted = write_shared_text(out, pack_name, version, source, value);
    // A write that failed came before any conversion error found later.
    Status passed = converted.ok() ? out.finish() : out.sink_status();
    if (!passed.ok()) return passed;
    return converted;
}

Result<std::string> build_shared_lua(std::string_view pack_name, std::int64_t version,
                                     std::string_view source, JsonValue value) {
    std::string text;
    // Packs of the usual shape come out a little longer than their JSON; room
    // that is reserved but never written costs address space only.
    text.reserve(value.document().text_size() * 2 + 256);
    {
        LuaTextWriter out(text);
        QBT_TRY(write_shared_text(out, pack_name, version, source, value));
    }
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
