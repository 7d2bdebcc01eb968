// The troubleshooting tables of README.md list every message the program can print. These
// tests compare its tables with the messages in src/, both ways: a message
// added to the sources without a row fails, and so does a row whose message
// the sources no longer have.
//
// What counts as a message in the sources is settled by the rules of
// extract_messages() (source_messages.hpp): the message arguments of
// Error(), fail(), print_progress(), .caused_by(), .wrap(), .out() and
// .err(), followed through string constants, local variables and the
// functions they call, plus every string constant holding a space and a
// letter. Variable parts are written "{}". The rules find a few texts that
// are never printed; kNotMessages lists them, and a text the program
// prints that no rule finds goes in kIndirectMessages.
//
// On the document's side, a message is a backticked text in the first cell
// of a table headed "| Message | What it means | What to do |", with each
// "{name}" read as "{}". The HTTP reason phrases of src/net/status_text.cpp
// are compared the same way with the tables headed "| Status | What it
// means | What to do |". Other tables (the system's and the network
// library's texts, which come from outside src/) are not compared.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "docs/cpp_tokens.hpp"
#include "docs/doc_tables.hpp"
#include "docs/source_messages.hpp"

namespace qbt::docs {
namespace {
namespace fs = std::filesystem;

const fs::path kRoot = QBT_SOURCE_DIR;
const char kDocument[] = "README.md";

// Texts the rules find that the program never prints, each with the file
// that holds it (the test fails when it is no longer found there).
const std::pair<std::string_view, std::string_view> kNotMessages[] = {
    // print_progress() writes this before every progress text; the rules
    // put it there themselves.
    {"Quorbit:", "src/base/output.hpp"},
    // The Lua writer's signal to stop early; filtered out before it could
    // become an Error.
    {"stopped at a limit", "src/packs/lua_writer.cpp"},
    // File-format markers: the generated .toc's version line, the first
    // line of Wine's registry file, PEM armour of the built-in roots.
    {"## X-Data-Version:", "src/packs/toc_version.cpp"},
    {"WINE REGISTRY Version 2", "src/platform/wine_registry_posix.cpp"},
    {"-----BEGIN", "src/net/openssl_root_store.cpp"},
    {"-----BEGIN CERTIFICATE-----", "src/net/openssl_root_store.cpp"},
    {"-----END CERTIFICATE-----", "src/net/openssl_root_store.cpp"},
};

// Texts the program prints that no rule reaches, each with the file whose
// literal holds it (the test fails when the literal is gone).
const std::pair<std::string_view, std::string_view> kIndirectMessages[] = {
    // Error::full() puts it above the causes; appended with +=.
    {"Caused by:", "src/base/error.cpp"},
};

const std::vector<std::string> kMessageHeader = {"Message", "What it means", "What to do"};
const std::vector<std::string> kStatusHeader = {"Status", "What it means", "What to do"};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<SourceFile> source_files() {
    std::vector<SourceFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / "src")) {
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        files.push_back({fs::relative(entry.path(), kRoot).generic_string(), read_text(entry.path())});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

// Whether `file` holds a string literal whose lines, trimmed, include `text`.
bool file_has_literal_line(std::string_view file, std::string_view text) {
    for (const Token& t : tokenize(read_text(kRoot / file))) {
        if (t.kind != TokenKind::literal) continue;
        std::istringstream lines(t.text);
        for (std::string line; std::getline(lines, line);)
            if (normalize_placeholders(line) == text) return true;
    }
    return false;
}

// Every message with the first place that makes it, non-messages left out.
const std::map<std::string, std::string>& source_messages() {
    static const auto messages = [] {
        std::map<std::string, std::string> out;
        for (const Message& m : extract_messages(source_files())) out.insert({m.text, m.where});
        for (const auto& [text, file] : kNotMessages) out.erase(std::string(text));
        for (const auto& [text, file] : kIndirectMessages) out.insert({std::string(text), std::string(file)});
        return out;
    }();
    return messages;
}

// The texts of the document's tables with `header`, each with "{document}:{line}".
std::multimap<std::string, std::string> document_texts(const std::vector<std::string>& header) {
    std::multimap<std::string, std::string> out;
    for (const TableRow& row : table_rows(read_text(kRoot / kDocument), header)) {
        if (row.cells.empty()) continue;
        for (const std::string& span : code_spans(row.cells.front()))
            out.insert({normalize_placeholders(span), std::string(kDocument) + ":" + std::to_string(row.line)});
    }
    return out;
}

// "{code} {phrase}" for every reason phrase that can reach a message: all
// but 2xx, which the callers take as success. Read from the `{code, "text"}`
// pairs of status_text.cpp.
std::map<std::string, std::string> printable_statuses() {
    const std::string file = "src/net/status_text.cpp";
    std::vector<Token> t = tokenize(read_text(kRoot / file));
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i + 4 < t.size(); ++i) {
        bool pair = t[i].is("{") && t[i + 1].kind == TokenKind::number && t[i + 2].is(",") &&
                    t[i + 3].kind == TokenKind::literal && t[i + 4].is("}");
        if (!pair) continue;
        int code = std::stoi(t[i + 1].text);
        if (code < 200 || code > 299)
            out.insert({t[i + 1].text + " " + t[i + 3].text, file + ":" + std::to_string(t[i].line)});
    }
    // describe_status() for a code without a phrase.
    if (file_has_literal_line(file, "<unknown status code>")) out.insert({"{} <unknown status code>", file});
    return out;
}

TEST(TroubleshootingTable, HasARowForEveryMessageInTheSources) {
    auto documented = document_texts(kMessageHeader);
    ASSERT_FALSE(documented.empty()) << "no message table in " << kDocument;
    for (const auto& [text, where] : source_messages())
        if (!documented.contains(text))
            ADD_FAILURE() << "no row in " << kDocument << " for the message `" << text << "` (" << where << ")";
}

TEST(TroubleshootingTable, ListsNoMessageTheSourcesLack) {
    for (const auto& [text, where] : document_texts(kMessageHeader))
        if (!source_messages().contains(text))
            ADD_FAILURE() << where << ": `" << text << "` is no message of src/ (or differs from it)";
}

TEST(TroubleshootingTable, ListsExactlyTheStatusesThatCanBePrinted) {
    auto statuses = printable_statuses();
    auto documented = document_texts(kStatusHeader);
    ASSERT_GT(statuses.size(), 50u) << "the reason phrases of status_text.cpp were not found";
    for (const auto& [text, where] : statuses)
        if (!documented.contains(text))
            ADD_FAILURE() << "no status row in " << kDocument << " for `" << text << "` (" << where << ")";
    for (const auto& [text, where] : documented)
        if (!statuses.contains(text)) ADD_FAILURE() << where << ": `" << text << "` is no status the program prints";
}

TEST(TroubleshootingTable, EveryRowNamesItsMessagesOnceAndSaysWhatToDo) {
    std::map<std::string, std::string> seen;
    for (const auto* header : {&kMessageHeader, &kStatusHeader}) {
        for (const TableRow& row : table_rows(read_text(kRoot / kDocument), *header)) {
            std::string at = std::string(kDocument) + ":" + std::to_string(row.line);
            ASSERT_EQ(row.cells.size(), 3u) << at << ": a row has three cells";
            EXPECT_FALSE(code_spans(row.cells[0]).empty()) << at << ": no `message` in the first cell";
            EXPECT_FALSE(row.cells[1].empty()) << at << ": what it means is missing";
            EXPECT_FALSE(row.cells[2].empty()) << at << ": what to do is missing";
            for (const std::string& span : code_spans(row.cells[0])) {
                auto [it, fresh] = seen.insert({normalize_placeholders(span), at});
                EXPECT_TRUE(fresh) << at << ": `" << span << "` has a row already, at " << it->second;
            }
        }
    }
}

TEST(TroubleshootingTable, ExceptionsStillNameTextsOfTheirFiles) {
    std::set<std::string> found;
    for (const Message& m : extract_messages(source_files())) found.insert(m.text + "\t" + m.where.substr(0, m.where.rfind(':')));
    for (const auto& [text, file] : kNotMessages)
        EXPECT_TRUE(found.contains(std::string(text) + "\t" + std::string(file)))
            << "kNotMessages: the rules no longer find `" << text << "` in " << file << "; remove the entry";
    for (const auto& [text, file] : kIndirectMessages)
        EXPECT_TRUE(file_has_literal_line(file, text))
            << "kIndirectMessages: " << file << " no longer holds `" << text << "`; remove the entry";
}

// The rules on small pieces of code: what each finds, and what it leaves.
struct RuleCase {
    const char* name;
    const char* code;
    std::vector<std::string> messages;  // sorted
};

const RuleCase kRuleCases[] = {
    {"error with variable parts", R"c(Status f() { return Error("cannot open " + path + ": " + why); })c",
     {"cannot open {}: {}"}},
    {"both branches of a choice",
     R"c(void f() { print_progress(out, ok ? "shared " + n + " walk(s)" : std::string("refused") + " " + n); })c",
     {"Quorbit: refused {}", "Quorbit: shared {} walk(s)"}},
    {"constant, also unused", R"c(const char kGone[] = "file is gone"; constexpr const char* kOther = "not used here";
         Status f() { return Error(kGone); })c",
     {"file is gone", "file is gone", "not used here"}},
    {"local variable",
     R"c(Status f(bool body) { std::string message = body ? "reading failed" : "sending failed";
         return Error(std::move(message)).caused_by("the cause"); })c",
     {"reading failed", "sending failed", "the cause"}},
    {"function called in a sink", R"c(std::string text(int n) { return "bad value " + std::to_string(n); }
         Status f() { return Error(text(3)).wrap("outer"); })c",
     {"bad value {}", "outer"}},
    {"lines of an output write", R"c(void f(Output& o) { o.out("line one\nline two\n"); o.err("Error: " + e.full() + "\n"); })c",
     {"Error: {}", "line one", "line two"}},
    {"not messages",
     R"c(bool f(std::string_view s) { o.integer("at", 1); get_field(db, "walks"); return s == "https"; }
         std::string plain = "not constant"; constexpr std::string_view kName = "Quorbit_Shared";
         Status fail(Error error); void out(std::string_view text);)c",
     {}},
    {"comments and literals without letters", R"c(// Error("in a comment")
         void f() { o.out(": "); o.err("\n"); /* Error("also a comment") */ })c",
     {}},
};

TEST(MessageRules, FindWhatTheyShouldAndNothingElse) {
    for (const RuleCase& c : kRuleCases) {
        std::vector<std::string> found;
        for (const Message& m : extract_messages({{"piece.cpp", c.code}})) found.push_back(m.text);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.messages) << c.name;
    }
}

TEST(MessageRules, PlaceholdersCompareByPosition) {
    EXPECT_EQ(normalize_placeholders("walks not shared yet: {error}"), "walks not shared yet: {}");
    EXPECT_EQ(normalize_placeholders("  {a}{b} at {offset} "), "{} at {}");
    // Braces that hold quotes are part of the text.
    EXPECT_EQ(normalize_placeholders("Missing a comma or '}' after"), "Missing a comma or '}' after");
    EXPECT_EQ(normalize_placeholders("expected , or }"), "expected , or }");
}

}  // namespace
}  // namespace qbt::docs
