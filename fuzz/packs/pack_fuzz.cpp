// The pack reader and the Lua conversion on arbitrary bytes. Checks, besides
// the sanitizers' own: the reader accepts and rejects what RapidJSON's reader
// does, with the same problem at the same offset (where they differ on
// purpose, see differs_on_purpose), and where both accept it, into the
// same tree; an accepted pack converts to printable
// ASCII and line feeds only; the .toc reader takes any bytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "packs/lua_writer.hpp"
#include "packs/pack_check.hpp"
#include "packs/pack_json.hpp"
#include "packs/shared_files.hpp"
#include "packs/toc_version.hpp"
#include "rapidjson_yardstick.hpp"

namespace {

using qbt::packs::yardstick::differs_on_purpose;
using qbt::packs::yardstick::rapidjson_outcome;

bool printable_lines(const std::string& lua) {
    for (char c : lua)
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)qbt::packs::read_toc_version(text);

    auto document = qbt::packs::parse_json(text);
    std::string ours = document.ok() ? "ok" : document.error().message();
    std::string theirs = rapidjson_outcome(text);
    if (ours != theirs && !differs_on_purpose(text, ours, theirs)) {
        std::fprintf(stderr, "ours: %s\ntheirs: %s\n", ours.c_str(), theirs.c_str());
        std::abort();
    }
    if (!document.ok()) return 0;
    // Where both accept the text, the trees agree too.
    if (theirs == "ok") {
        auto expected = qbt::packs::yardstick::rapidjson_tree(text);
        if (!expected || qbt::packs::yardstick::render_tree(document->root(), false) != *expected ||
            qbt::packs::yardstick::render_tree(document->root(), true) != *expected) {
            std::fprintf(stderr, "the trees differ\n");
            std::abort();
        }
    }

    std::string lua;
    bool converted = qbt::packs::write_lua_value(lua, document->root(), 0).ok();
    if (converted && !printable_lines(lua)) std::abort();

    // The file's text is its two comment lines and the same conversion.
    auto pack = qbt::packs::read_pack(std::move(text), qbt::packs::kSharedPackName);
    if (!pack.ok()) return 0;
    auto shared = qbt::packs::build_shared_lua(qbt::packs::kSharedPackName, pack->version, pack->source,
                                               pack->value());
    if (shared.ok() != converted) std::abort();
    std::string expected_rest =
        "-- Do not edit: the next newer download replaces this file.\nQuorbit_Shared = " + lua + "\n";
    if (shared.ok() && shared->substr(shared->find('\n') + 1) != expected_rest) std::abort();
    return 0;
}
