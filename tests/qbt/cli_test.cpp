/*
 * Checks how parse_command_line turns a sequence of words into a request for the usage text, a set
 * of options or an error message. Each table row passes through to_words, which builds the words
 * in the platform's form, and the result is compared with the row's expected variant. The rows
 * also pin the order of judgement: words are taken from left to right, a server URL is checked as
 * soon as it is read, and the rule that ties modes to a server applies after the last word. A
 * separate test guards the layout of the usage text.
 */
#include "qbt/cli.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace qbt {
namespace {

// Keeps the raw bytes of each word and adds the text form only for valid UTF-8. A word such as
// "\xFF" therefore has no text: it matches no option and is refused as a server URL, yet it still
// works as a --wow-dir path.
std::vector<platform::ArgWord> to_words(const std::vector<std::string>& raw) {
    std::vector<platform::ArgWord> words;
    for (const auto& w : raw) {
        platform::ArgWord word;
        word.native = w;
        if (utf8::is_valid(w)) word.text = w;
        words.push_back(word);
    }
    return words;
}

// What a case expects: the usage text, these options, or this error message.
struct Expected {
    std::variant<UsageRequested, Options, std::string> outcome;
};

Options opts(std::optional<std::string> server, bool packs, bool share, bool watch,
             std::optional<std::string> wow_dir = std::nullopt) {
    Options o;
    o.server = std::move(server);
    o.download_packs = packs;
    o.share = share;
    o.watch = watch;
    if (wow_dir) o.wow_dir = std::filesystem::path(*wow_dir);
    return o;
}

// Messages are written without the "Error: " that the program puts before them when it prints.
const char kUnrecognized[] = "unrecognized or repeated option; run with --help";
const char kModes[] = "network modes require --server, and --server requires an explicit network mode";
const char kNotHttps[] = "server must be an HTTPS URL without credentials, query, or fragment";

struct Case {
    std::vector<std::string> words;
    Expected expected;
};

TEST(CommandLineTest, OutcomesOfWordSequences) {
    const Case cases[] = {
        // Defaults and help.
        {{}, {opts({}, false, false, false)}},
        {{"--help"}, {UsageRequested{}}},
        {{"-h", "--bogus"}, {UsageRequested{}}},
        {{"--bogus", "--help"}, {kUnrecognized}},
        {{"--watch", "--help"}, {UsageRequested{}}},
        {{"--server", "http://x", "--help"}, {kNotHttps}},
        // Values are always the next word.
        {{"--wow-dir", "--help"}, {opts({}, false, false, false, "--help")}},
        {{"--server", "--share"}, {"relative URL without a base"}},
        {{"--server"}, {"missing --server URL"}},
        {{"--share", "--wow-dir"}, {"missing --wow-dir path"}},
        // Repeats.
        {{"--share", "--share", "--server", "https://q.example"}, {opts("https://q.example/", false, true, false)}},
        {{"--server", "https://q.example", "--server", "https://q.example", "--share"}, {kUnrecognized}},
        {{"--wow-dir", "a", "--wow-dir", "a"}, {kUnrecognized}},
        // Words that are not accepted.
        {{"--wow-dir=C:\\Games"}, {kUnrecognized}},
        {{"-H"}, {kUnrecognized}},
        {{"--Share"}, {kUnrecognized}},
        {{"share"}, {kUnrecognized}},
        {{"\xFF"}, {kUnrecognized}},
        {{"--server", "\xFF"}, {"server URL must be text"}},
        {{"--wow-dir", "\xFF\xFE"}, {opts({}, false, false, false, "\xFF\xFE")}},
        // The server check.
        {{"--server", "https://user@q.example", "--share"}, {kNotHttps}},
        {{"--server", "https://user:pw@q.example", "--share"}, {kNotHttps}},
        {{"--server", "https://:pw@q.example", "--share"}, {kNotHttps}},
        {{"--server", "https://q.example/?", "--share"}, {kNotHttps}},
        {{"--server", "https://q.example/#", "--share"}, {kNotHttps}},
        {{"--server", "https://q.example/?a=1", "--share"}, {kNotHttps}},
        {{"--server", "http://q.example", "--share"}, {kNotHttps}},
        {{"--server", "ftp://q.example", "--share"}, {kNotHttps}},
        {{"--server", "https://", "--share"}, {"empty host"}},
        {{"--server", "https://q.example:99999", "--share"}, {"invalid port number"}},
        {{"--server", "https://256.0.0.1", "--share"}, {"invalid IPv4 address"}},
        {{"--server", "https://[::1", "--share"}, {"invalid IPv6 address"}},
        {{"--server", "https://q ex.example", "--share"}, {"invalid domain character"}},
        {{"--server", "q.example", "--share"}, {"relative URL without a base"}},
        // Normalisation.
        {{"--server", "HTTPS://Q.EXAMPLE:443", "--share"}, {opts("https://q.example/", false, true, false)}},
        {{"--server", "https://q.example:8443/api/", "--share"}, {opts("https://q.example:8443/api/", false, true, false)}},
        {{"--server", "https://q.example/base", "--share"}, {opts("https://q.example/base", false, true, false)}},
        {{"--server", "https://q.example/a b", "--share"}, {opts("https://q.example/a%20b", false, true, false)}},
        // Final validation.
        {{"--download-packs"}, {kModes}},
        {{"--share"}, {kModes}},
        {{"--server", "https://q.example"}, {kModes}},
        {{"--watch", "--server", "https://q.example"}, {kModes}},
        {{"--watch", "--share"}, {kModes}},
        {{"--watch"}, {"--watch requires --download-packs or --share"}},
        {{"--watch", "--wow-dir", "x"}, {"--watch requires --download-packs or --share"}},
        {{"--download-packs", "--server", "https://q.example"}, {opts("https://q.example/", true, false, false)}},
        {{"--download-packs", "--watch", "--server", "https://q.example"}, {opts("https://q.example/", true, false, true)}},
        {{"--server", "https://q.example", "--share", "--watch", "--download-packs", "--wow-dir", "w"},
         {opts("https://q.example/", true, true, true, "w")}},
    };
    for (const auto& c : cases) {
        std::string label;
        // Brackets keep the word boundaries visible in a failure message, also for words that
        // contain spaces.
        for (const auto& w : c.words) label += "[" + w + "] ";
        auto words = to_words(c.words);
        auto result = parse_command_line(words);
        if (auto* message = std::get_if<std::string>(&c.expected.outcome)) {
            // Stops the test here if the parse succeeded, because error() is read on the next
            // line. A failed ASSERT also skips the remaining rows.
            ASSERT_FALSE(result.ok()) << label;
            EXPECT_EQ(result.error().message(), *message) << label;
            // An error from the command line stands alone, with no cause to list below it.
            EXPECT_TRUE(result.error().causes().empty()) << label;
        } else if (std::holds_alternative<UsageRequested>(c.expected.outcome)) {
            // The streamed part is evaluated only when the assertion fails, so error() is not
            // called on a good result.
            ASSERT_TRUE(result.ok()) << label << result.error().message();
            EXPECT_TRUE(std::holds_alternative<UsageRequested>(*result)) << label;
        } else {
            ASSERT_TRUE(result.ok()) << label << result.error().message();
            ASSERT_TRUE(std::holds_alternative<Options>(*result)) << label;
            // Compares whole Options values, so a field that should have kept its default is
            // caught as well.
            EXPECT_EQ(std::get<Options>(*result), std::get<Options>(c.expected.outcome)) << label;
        }
    }
}

TEST(CommandLineTest, UsageTextIsEightLinesWithoutTrailingBlanks) {
    std::string_view text = kUsageText;
    // Seven newlines separate eight lines; the last line has none, as the next check confirms.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find(" \n"), std::string_view::npos);
    EXPECT_TRUE(text.starts_with("Quorbit Companion (private preview)\nUsage: qbt-companion"));
}

}  // namespace
}  // namespace qbt
