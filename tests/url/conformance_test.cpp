// Runs the URL Standard's shared test data (urltestdata.json, toascii.json)
// against the parser. The data is kept in the repository, under
// tests/fixtures/url/; a missing or unreadable file fails the tests.

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "url/host.hpp"
#include "url/url.hpp"
#include "url/uts46_to_ascii.hpp"
#include "support/temp_dir.hpp"

namespace qbt::url {
namespace {

namespace fs = std::filesystem;

const fs::path kDataDir = QBT_SOURCE_DIR "/tests/fixtures/url";

// Control and non-ASCII bytes as \xNN, so that failure messages stay readable.
std::string printable(std::string_view s) {
    std::string out;
    for (char c : s) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string as_string(const rapidjson::Value& v) { return {v.GetString(), v.GetStringLength()}; }

// Loads a data file whose top level is an array; comment strings are skipped
// by the callers. False for a file that is missing, empty or not such JSON.
bool load_json(const fs::path& file, rapidjson::Document& doc) {
    std::string text = qbt::testing::read_file(file);
    doc.Parse(text.data(), text.size());
    return !doc.HasParseError() && doc.IsArray() && !doc.Empty();
}

// Inputs whose host the build's IDNA converter maps otherwise than UTS #46,
// as printable() shows them: none with ICU; with Windows' IdnToAscii (a
// Windows without icu.dll, and Wine), those listed in the fixture. Exactly
// these cases must differ, so that the list stays true.
std::set<std::string> idna_differences() {
    std::set<std::string> inputs;
    if (uts46_is_exact()) return inputs;
    std::istringstream lines(qbt::testing::read_file(kDataDir / "idn_to_ascii_differences.txt"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') inputs.insert(line);
    EXPECT_FALSE(inputs.empty()) << "cannot read " << kDataDir / "idn_to_ascii_differences.txt";
    return inputs;
}

// Counts a case's outcome against the differences it may have: a problem is
// a failure unless the input is listed, and a listed input must have one.
void judge(const std::string& input, const std::string& problem, const std::set<std::string>& differences,
           int& passed, int& differing) {
    bool listed = differences.contains(printable(input));
    if (problem.empty() && !listed) {
        ++passed;
    } else if (!problem.empty() && listed) {
        ++differing;
    } else if (listed) {
        ADD_FAILURE() << "input \"" << printable(input) << "\" is listed as converted otherwise, but agrees";
    } else {
        ADD_FAILURE() << "input \"" << printable(input) << "\": " << problem;
    }
}

// Whether a case with a base URL parses the same without it: the input starts
// with a scheme and "//", so that the authority, not the base, decides
// everything after the scheme.
bool is_plainly_absolute(std::string_view input) {
    std::size_t i = 0;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (input.empty() || !alpha(input[0])) return false;
    while (i < input.size() && (alpha(input[i]) || (input[i] >= '0' && input[i] <= '9') ||
                                input[i] == '+' || input[i] == '-' || input[i] == '.'))
        ++i;
    return input.substr(i, 3) == "://";
}

// The URL API's getters, built from the parsed fields, compared with the
// expected components of one case. Empty when everything matches.
std::string compare_components(const Url& url, const rapidjson::Value& expected) {
    std::string port = url.port ? std::to_string(*url.port) : "";
    std::string hostname = url.host.value_or("");
    auto with_prefix = [](const std::optional<std::string>& part, const char* prefix) {
        return part && !part->empty() ? prefix + *part : std::string();
    };
    const std::pair<const char*, std::string> actual[] = {
        {"href", url.href()},
        {"protocol", url.scheme + ":"},
        {"username", url.username},
        {"password", url.password},
        {"hostname", hostname},
        {"host", port.empty() ? hostname : hostname + ":" + port},
        {"port", port},
        {"pathname", url.pathname()},
        {"search", with_prefix(url.query, "?")},
        {"hash", with_prefix(url.fragment, "#")},
    };
    std::string mismatches;
    for (const auto& [name, value] : actual) {
        if (!expected.HasMember(name)) continue;
        std::string want = as_string(expected[name]);
        if (value != want)
            mismatches += std::string(" ") + name + " \"" + printable(value) + "\" (expected \"" +
                          printable(want) + "\")";
    }
    return mismatches;
}

TEST(UrlConformanceTest, UrlTestData) {
    rapidjson::Document doc;
    ASSERT_TRUE(load_json(kDataDir / "urltestdata.json", doc)) << "cannot read " << kDataDir / "urltestdata.json";

    const std::set<std::string> differences = idna_differences();
    int checked = 0, passed = 0, with_base = 0, differing = 0;
    for (const auto& item : doc.GetArray()) {
        if (!item.IsObject()) continue;
        std::string input = as_string(item["input"]);
        bool has_base = item.HasMember("base") && !item["base"].IsNull();
        if (has_base && !is_plainly_absolute(input)) continue;
        ++checked;
        with_base += has_base;

        bool want_failure = item.HasMember("failure") && item["failure"].GetBool();
        auto url = parse_absolute_url(input);
        std::string problem;
        if (want_failure && url.ok()) {
            problem = "parsed as " + printable(url->href()) + ", expected failure";
        } else if (!want_failure && !url.ok()) {
            problem = "failed with \"" + url.error().message() + "\"";
        } else if (url.ok()) {
            problem = compare_components(*url, item);
        }
        judge(input, problem, differences, passed, differing);
    }
    std::printf("[count] url conformance: %d of %d cases passed (%d of them with a base), %d known IDNA differences\n",
                passed, checked, with_base, differing);
    EXPECT_GT(checked, 0);
}

// Every prefix of every input either fails with one of the fixed messages or
// gives a URL whose href parses back to the same href.
TEST(UrlConformanceTest, EveryPrefixFailsCleanlyOrRoundTrips) {
    rapidjson::Document doc;
    ASSERT_TRUE(load_json(kDataDir / "urltestdata.json", doc)) << "cannot read " << kDataDir / "urltestdata.json";
    const std::string known_messages[] = {
        "relative URL without a base", "empty host", "invalid port number",
        "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
        "invalid international domain name",
    };

    int prefixes = 0, bad = 0;
    for (const auto& item : doc.GetArray()) {
        if (!item.IsObject()) continue;
        std::string input = as_string(item["input"]);
        for (std::size_t n = 0; n <= input.size(); ++n) {
            std::string prefix = input.substr(0, n);
            ++prefixes;
            auto url = parse_absolute_url(prefix);
            std::string problem;
            if (!url.ok()) {
                const std::string& message = url.error().message();
                if (std::find(std::begin(known_messages), std::end(known_messages), message) ==
                    std::end(known_messages))
                    problem = "unexpected message \"" + message + "\"";
            } else {
                auto again = parse_absolute_url(url->href());
                if (!again.ok())
                    problem = "href " + printable(url->href()) + " fails: " + again.error().message();
                else if (again->href() != url->href())
                    problem = "href " + printable(url->href()) + " reparses as " +
                              printable(again->href());
            }
            if (!problem.empty() && ++bad <= 20)
                ADD_FAILURE() << "prefix \"" << printable(prefix) << "\": " << problem;
        }
    }
    std::printf("[count] url prefixes: %d of %d prefixes failed cleanly or round-tripped\n",
                prefixes - bad, prefixes);
    EXPECT_EQ(bad, 0);
}

TEST(UrlConformanceTest, ToAsciiData) {
    rapidjson::Document doc;
    ASSERT_TRUE(load_json(kDataDir / "toascii.json", doc)) << "cannot read " << kDataDir / "toascii.json";

    const std::set<std::string> differences = idna_differences();
    int checked = 0, passed = 0, differing = 0;
    for (const auto& item : doc.GetArray()) {
        if (!item.IsObject()) continue;
        std::string input = as_string(item["input"]);
        std::optional<std::string> want;
        if (!item["output"].IsNull()) want = as_string(item["output"]);
        ++checked;

        // The host parser directly, and the same host inside an https URL.
        auto host = parse_host(input, HostKind::domain);
        auto url = parse_absolute_url("https://" + input + "/x");
        std::optional<std::string> got_host;
        if (host.ok()) got_host = *host;
        std::optional<std::string> got_url;
        if (url.ok()) got_url = url->host;

        std::string problem;
        if (got_host != want || got_url != want)
            problem = "host parser gave " + (got_host ? "\"" + printable(*got_host) + "\"" : "failure") +
                      ", URL gave " + (got_url ? "\"" + printable(*got_url) + "\"" : "failure") + ", expected " +
                      (want ? "\"" + printable(*want) + "\"" : "failure");
        judge(input, problem, differences, passed, differing);
    }
    std::printf("[count] url toascii: %d of %d cases passed, %d known IDNA differences\n", passed, checked,
                differing);
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace qbt::url
