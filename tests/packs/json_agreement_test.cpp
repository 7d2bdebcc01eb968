// The pack reader against RapidJSON's reader, which reads the same grammar
// and whose wording its messages follow.
#include "packs/pack_json.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <string>
#include <vector>

namespace qbt::packs {
namespace {

std::string outcome(const std::string& text) {
    auto document = parse_json(text);
    return document.ok() ? "ok" : document.error().message();
}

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

// Where the two readers differ on purpose: RapidJSON ends the text at a NUL
// byte, gives raw control characters another message, lets a lone low
// surrogate escape through, rejects some finite numbers with a large exponent
// or many digits as too big, and lets some numbers too large for a double
// through.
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
    if (starts_with(ours, "Number too big")) return true;
    if (starts_with(theirs, "Number too big"))  // then ours read past that number
        return ours == "ok" || offset_of(ours) > offset_of(theirs);
    return false;
}

TEST(JsonAgreementTest, PrefixesAndMutationsReadAlike) {
    const std::string base =
        "{\"pack\":\"Quorbit_Shared\",\"version\":3, \"a\":[1,-2,3.5e2,-0,0.25,1E+2,1e-2,true,false,null],"
        "\n\t\"s\":\"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\","
        "\"o\":{\"\":{},\"k\":[[]]},\"n\":18446744073709551616 }";
    ASSERT_EQ(outcome(base), "ok");
    std::vector<std::string> inputs;
    for (std::size_t n = 0; n <= base.size(); ++n) inputs.push_back(base.substr(0, n));
    const std::string bytes = "\"\\[]{},:01-.eE+ xu\t\x80\xC3\xFF";
    for (std::size_t i = 0; i < base.size(); ++i) {
        inputs.push_back(base.substr(0, i) + base.substr(i + 1));
        inputs.push_back(base.substr(0, i) + base[i] + base.substr(i));
        for (char b : bytes) {
            std::string mutated = base;
            mutated[i] = b;
            inputs.push_back(mutated);
        }
    }
    int compared = 0, failures = 0;
    for (const auto& input : inputs) {
        std::string ours = outcome(input);
        std::string theirs = rapidjson_outcome(input);
        if (ours == theirs) {
            ++compared;
        } else if (!differs_on_purpose(input, ours, theirs)) {
            ADD_FAILURE() << "input: " << input << "\nours:   " << ours << "\ntheirs: " << theirs;
            if (++failures > 10) break;
        }
    }
    EXPECT_GT(compared, 2000);
}

}  // namespace
}  // namespace qbt::packs
