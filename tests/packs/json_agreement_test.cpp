// The pack reader against RapidJSON's reader, which reads the same grammar
// and whose wording its messages follow.
#include "packs/pack_json.hpp"

#include <gtest/gtest.h>

#include "rapidjson_yardstick.hpp"

#include <string>
#include <vector>

namespace qbt::packs {
namespace {

std::string outcome(const std::string& text) {
    auto document = parse_json(text);
    return document.ok() ? "ok" : document.error().message();
}

using yardstick::differs_on_purpose;
using yardstick::rapidjson_outcome;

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
