// The pack reader against RapidJSON's reader, which reads the same grammar
// and whose wording its messages follow.
#include "packs/pack_json.hpp"

#include <gtest/gtest.h>

#include "rapidjson_yardstick.hpp"

#include <random>
#include <string>
#include <vector>

namespace qbt::packs {
namespace {

// Folds a read into one string, "ok" or the error's message, so a single comparison checks both
// whether a text is accepted and how its rejection is worded.
std::string outcome(const std::string& text) {
    auto document = parse_json(text);
    return document.ok() ? "ok" : document.error().message();
}

using yardstick::differs_on_purpose;
using yardstick::rapidjson_outcome;

TEST(JsonAgreementTest, PrefixesAndMutationsReadAlike) {
    // The adjacent literals join into one text. It holds escapes, a surrogate pair, raw UTF-8 of
    // two, three and four bytes, and 18446744073709551616, one more than an unsigned 64-bit
    // integer can hold.
    const std::string base =
        "{\"pack\":\"Quorbit_Shared\",\"version\":3, \"a\":[1,-2,3.5e2,-0,0.25,1E+2,1e-2,true,false,null],"
        "\n\t\"s\":\"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\","
        "\"o\":{\"\":{},\"k\":[[]]},\"n\":18446744073709551616 }";
    // The edits below must start from a text that reads whole; otherwise most of them would only
    // repeat the base's own error.
    ASSERT_EQ(outcome(base), "ok");
    std::vector<std::string> inputs;
    // The bound is inclusive: n = 0 gives the empty text and n = base.size() the unchanged base.
    for (std::size_t n = 0; n <= base.size(); ++n) inputs.push_back(base.substr(0, n));
    // Structural characters, pieces of numbers and escapes, white space, and three bytes that
    // break UTF-8 when misplaced: a continuation byte, a lead byte and 0xFF, which is never valid.
    const std::string bytes = "\"\\[]{},:01-.eE+ xu\t\x80\xC3\xFF";
    for (std::size_t i = 0; i < base.size(); ++i) {
        // One input lacks byte i and the next has it twice, so i = 0 gives a text without its
        // opening brace and one starting with "{{".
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
            // Only equal outcomes count here; a difference accepted as deliberate adds to neither
            // counter.
            ++compared;
        } else if (!differs_on_purpose(input, ours, theirs)) {
            ADD_FAILURE() << "input: " << input << "\nours:   " << ours << "\ntheirs: " << theirs;
            // Stops at the eleventh failure, so one broken rule does not flood the log.
            if (++failures > 10) break;
        }
    }
    // Keeps the test from passing when nearly every input was excused as a deliberate difference.
    EXPECT_GT(compared, 2000);
}

// Random documents shaped like packs: runs of records that share their
// names (in or out of name order, with repeats, long names, names with a
// NUL byte), objects of up to 40 short names, arrays of plain integers and
// strings and of anything else, large objects, nesting past depth 8, and
// white space here and there.
class DocumentMaker {
public:
    // The seed fixes the whole document, so a seed named in a failure reproduces its text. Use one
    // maker per document, since values_ is not reset.
    explicit DocumentMaker(unsigned seed) : random_(seed) {}

    std::string document() {
        std::string out;
        value(out, 0);
        return out;
    }

private:
    // Gives 0 to n - 1; n must not be 0.
    std::size_t pick(std::size_t n) { return random_() % n; }

    void space(std::string& out) {
        if (pick(8) == 0) out += " \n\t\r"[pick(4)];
    }

    void string(std::string& out) {
        static const std::vector<std::string> strings = {
            "", "x", "Orgrimmar", "caf\u00e9", "a\\\"b", "\xC3\xA9t\xC3\xA9", "tab\\t", "\\u0000", "\\ud83d\\ude00"};
        out += "\"" + strings[pick(strings.size())] + "\"";
    }

    void number(std::string& out) {
        // Several entries sit on either side of a limit: 18 and 19 digits, 2^64 - 1 and 2^64,
        // -2^63 and one below it.
        static const std::vector<std::string> numbers = {
            "0", "7", "-1", "42", "123456789012345678", "1234567890123456789", "18446744073709551615",
            "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "-0", "0.5", "1e3", "-2.5E-3"};
        out += numbers[pick(numbers.size())];
    }

    // Names of one record shape; several shapes recur in a run.
    std::vector<std::string> shape() {
        // The long names differ only in their 18th byte or by being a prefix, and the "ab" names
        // only in trailing NULs, so comparing them needs every byte and the length. The last two
        // shapes have 16 and 17 names.
        static const std::vector<std::vector<std::string>> shapes = {
            {"from", "to", "seconds", "median"},
            {"to", "from", "median", "seconds", "samples"},
            {"a", "b", "c"},
            {"b", "a", "b"},
            {"abcdefghijklmnopq1", "abcdefghijklmnopq0", "abcdefghijklmnop"},
            {"ab\\u0000", "ab", "ab\\u0000\\u0000"},
            {"z", "y", "x", "w", "v", "u", "t", "s", "r", "q", "p", "o", "n", "m", "l", "k"},
            {"k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "zz"},
        };
        return shapes[pick(shapes.size())];
    }

    // Names go out unescaped, so they must already be valid inside JSON quotes. Repeats are kept
    // as given, and depth is the object's own.
    void object(std::string& out, const std::vector<std::string>& names, int depth) {
        out += "{";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) out += ",";
            space(out);
            out += "\"" + names[i] + "\"";
            space(out);
            out += ":";
            space(out);
            value(out, depth + 1);
            space(out);
        }
        out += "}";
    }

    void value(std::string& out, int depth) {
        // Containers until the document has about 3000 values, then scalars.
        std::size_t choice = depth > 11 || values_ > 3000 ? 9 + pick(3) : pick(12);
        ++values_;
        switch (choice) {
        case 0: {  // a run of records, a few shapes
            out += "[";
            std::vector<std::string> shapes[2] = {shape(), shape()};
            std::size_t count = 1 + pick(12);
            for (std::size_t i = 0; i < count; ++i) {
                if (i) out += ",";
                // The comparison serves as an index: about one record in four takes the second
                // shape, which breaks up runs of the first.
                object(out, shapes[pick(4) == 0], depth + 1);
            }
            out += "]";
            return;
        }
        case 1:
        case 2: {  // an object of short names
            std::vector<std::string> names;
            std::size_t count = pick(41);
            // Up to 40 names drawn from 60 numbers make repeats likely and leave them in no order.
            for (std::size_t i = 0; i < count; ++i) names.push_back(std::to_string(pick(60)));
            object(out, names, depth);
            return;
        }
        case 3:
            object(out, shape(), depth);
            return;
        case 4: {  // a large object, now and then
            std::vector<std::string> names;
            std::size_t count = pick(6) == 0 ? 3000 : 50;
            // Drawing from twice the count gives repeats here too: 50 members take names from n0
            // to n99.
            for (std::size_t i = 0; i < count; ++i) names.push_back("n" + std::to_string(pick(count * 2)));
            object(out, names, depth);
            return;
        }
        case 5:
        case 6: {  // plain elements, often without white space
            out += "[";
            std::size_t count = pick(10);
            for (std::size_t i = 0; i < count; ++i) {
                if (i) out += ",";
                // space() itself writes only one time in eight, so about one element in 160 has
                // white space before it.
                if (pick(20) == 0) space(out);
                if (pick(3) == 0) string(out);
                else number(out);
            }
            out += "]";
            return;
        }
        case 7:
        case 8: {  // anything
            out += "[";
            std::size_t count = pick(5);
            for (std::size_t i = 0; i < count; ++i) {
                if (i) out += ",";
                space(out);
                value(out, depth + 1);
            }
            out += "]";
            return;
        }
        case 9:
            string(out);
            return;
        case 10:
            number(out);
            return;
        default:
            out += pick(2) ? "true" : "null";
            return;
        }
    }

    std::mt19937 random_;
    std::size_t values_ = 0;
};

TEST(JsonAgreementTest, TreesMatchRapidJsonsWithNamesSortedAndTheLastOfEach) {
    int compared = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::string text = DocumentMaker(seed).document();
        auto expected = yardstick::rapidjson_tree(text);
        // Generated text is meant to be valid JSON, so a rejection by either reader fails the test
        // and no deliberate difference is excused.
        ASSERT_TRUE(expected.has_value()) << text;
        auto document = parse_json(text);
        ASSERT_TRUE(document.ok()) << document.error().message() << "\n" << text;
        // Both settings of the flag must render the same tree.
        ASSERT_EQ(yardstick::render_tree(document->root(), false), *expected) << "seed " << seed;
        ASSERT_EQ(yardstick::render_tree(document->root(), true), *expected) << "seed " << seed;
        ++compared;
    }
    EXPECT_EQ(compared, 400);
}

}  // namespace
}  // namespace qbt::packs
