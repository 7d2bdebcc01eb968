// RapidJSON's reader as the yardstick for the pack reader's grammar: what it
// makes of a text, and where the two differ on purpose. Shared by the
// agreement test and the fuzz target.
#pragma once

#include <cctype>
#include <cstddef>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <string>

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
        return text.compare(at, 2, "\\u") == 0 && lower(at + 2) == 'd' && lower(at + 3) >= 'c' &&
               lower(at + 3) <= 'f';
    }
    if (starts_with(ours, "Number too big")) return true;
    if (starts_with(theirs, "Number too big"))  // then ours read past that number
        return ours == "ok" || offset_of(ours) > offset_of(theirs);
    return false;
}

}  // namespace qbt::packs::yardstick
