// The pack reader and the Lua conversion on arbitrary bytes. Checks, besides
// the sanitizers' own: the reader accepts and rejects what RapidJSON's reader
// does, with the same problem at the same offset (where they differ on
// purpose, see differs_on_purpose); an accepted pack converts to printable
// ASCII and line feeds only; the .toc reader takes any bytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <string>

#include "packs/lua_writer.hpp"
#include "packs/pack_check.hpp"
#include "packs/pack_json.hpp"
#include "packs/shared_files.hpp"
#include "packs/toc_version.hpp"

namespace {

struct AcceptAll : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, AcceptAll> {
    bool Default() { return true; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
};

std::string rapidjson_outcome(const std::string& text) {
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

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::size_t offset_of(const std::string& message) {
    auto at = message.rfind(" at offset ");
    return at == std::string::npos ? 0 : std::stoul(message.substr(at + 11));
}

// RapidJSON ends the text at a NUL byte, names raw control characters an
// invalid escape, lets a lone low surrogate escape through, rejects some
// finite numbers with a large exponent or many digits as too big, and lets
// some numbers too large for a double through.
bool differs_on_purpose(const std::string& text, const std::string& ours, const std::string& theirs) {
    if (text.find('\0') != std::string::npos) return true;
    if (starts_with(ours, "Unescaped control character") && starts_with(theirs, "Invalid escape character"))
        return offset_of(ours) == offset_of(theirs);
    if (starts_with(ours, "The surrogate pair")) {
        // A lone \udc00-\udfff, in either case.
        std::size_t at = offset_of(ours);
        auto lower = [&](std::size_t i) { return i < text.size() ? std::tolower(text[i]) : 0; };
        return text.compare(at, 2, "\\u") == 0 && lower(at + 2) == 'd' && lower(at + 3) >= 'c' &&
               lower(at + 3) <= 'f';
    }
    if (starts_with(ours, "Number too big")) return true;  // RapidJSON lets some such numbers through
    if (starts_with(theirs, "Number too big"))  // then ours read past that number
        return ours == "ok" || offset_of(ours) > offset_of(theirs);
    return false;
}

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
