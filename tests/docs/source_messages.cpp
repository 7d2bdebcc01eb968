/*
 * Reads C++ sources as tokens and works out, without compiling them, which texts their message
 * calls can produce. Extractor first tokenizes the files and indexes their string constants and
 * function bodies, then looks for sink calls and evaluates the message argument of each into a
 * list of possible texts. Evaluation goes down through choices, sums, names and calls, and a part
 * it cannot resolve becomes a hole. All results pass through emit(), which splits them into lines
 * and brings them into the form normalize_placeholders() gives.
 */
#include "docs/source_messages.hpp"

#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "docs/cpp_tokens.hpp"

namespace qbt::docs {
namespace {

// Marks a variable part inside texts under construction.
constexpr char kHole = '\x01';

// Different texts one expression can give, each with kHole for its variable parts.
using Texts = std::vector<std::string>;

// Deeper than this, local variables and functions are not followed further.
constexpr int kMaxFollow = 8;

// A call whose argument is taken as a message. With on_object false the name matches with or
// without an object before it.
struct Sink {
    std::string_view name;
    bool on_object;          // only as a member call: ".name(" or "->name("
    std::size_t argument;    // which argument is the message
    std::string_view frame;  // written before the message
};

constexpr Sink kSinks[] = {
    {"Error", false, 0, ""},
    {"fail", false, 0, ""},
    {"print_progress", false, 1, kProgressFrame},
    {"write_stdout", false, 0, ""},
    {"write_stderr", false, 0, ""},
    {"caused_by", true, 0, ""},
    {"wrap", true, 0, ""},
    {"out", true, 0, ""},
    {"err", true, 0, ""},
};

// Words that look like a function name before "(" but are not one.
const std::set<std::string, std::less<>> kKeywords = {
    "if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "alignas", "decltype", "noexcept",
    "static_assert", "defined",
};

// Where a function's body lies, with `file` an index into files_. body_end is the index of the
// closing brace itself, so the body is the half-open range [body_begin, body_end).
struct Function {
    std::size_t file;
    std::size_t body_begin, body_end;  // the tokens between the braces
};

// Tokens [begin, end) of one file; begin == end stands for an empty expression, which evaluates to
// a hole.
struct Range {
    std::size_t file, begin, end;
};

bool is_open(const Token& t) { return t.is("(") || t.is("[") || t.is("{"); }

bool has_letter(std::string_view text) {
    for (char c : text)
        if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return false;
}

// Every combination of one text of `a` followed by one of `b`.
Texts product(const Texts& a, const Texts& b) {
    // The number of texts multiplies: {"a", "b"} and {"1", "2"} give a1, a2, b1, b2. An empty list
    // on either side would wipe out the result, so evaluation returns at least one text, if only a
    // hole.
    Texts out;
    for (const auto& x : a)
        for (const auto& y : b) out.push_back(x + y);
    return out;
}

// Holds the tokens of all files and what was indexed from them; positions are passed around as a
// file index and a token index.
class Extractor {
public:
    explicit Extractor(const std::vector<SourceFile>& files) {
        for (const SourceFile& f : files) files_.push_back({f.name, tokenize(f.text)});
        // Indexing has to be complete before run() evaluates anything, since a sink in one file
        // may use a constant or function defined in a later one.
        for (std::size_t f = 0; f < files_.size(); ++f) index(f);
    }

    std::vector<Message> run() {
        for (std::size_t f = 0; f < files_.size(); ++f) find_sinks(f);
        for (const auto& [text, where] : message_constants_) emit(text, where);
        // Moves the result out, and followed_ stays filled, so run() is meant for one call per
        // Extractor.
        return std::move(out_);
    }

private:
    struct File {
        std::string name;
        std::vector<Token> tokens;
    };

    const Token& tok(std::size_t f, std::size_t i) const { return files_[f].tokens[i]; }
    std::size_t size(std::size_t f) const { return files_[f].tokens.size(); }
    std::string where(std::size_t f, std::size_t i) const {
        return files_[f].name + ":" + std::to_string(tok(f, i).line);
    }

    // The index of the bracket that closes the one at `open`, or size.
    std::size_t closing(std::size_t f, std::size_t open) const {
        const std::string& o = tok(f, open).text;
        std::string c = o == "(" ? ")" : o == "[" ? "]" : "}";
        int depth = 0;
        // Counts only brackets of the same kind as the opening one. For "( a ( b ) )" the depth
        // goes 1, 2, 1, 0 and the last ")" is returned.
        for (std::size_t i = open; i < size(f); ++i) {
            if (tok(f, i).is(o)) ++depth;
            if (tok(f, i).is(c) && --depth == 0) return i;
        }
        return size(f);
    }

    // The index of the bracket that opens the one at `close`, or `close`.
    std::size_t opening(std::size_t f, std::size_t close) const {
        const std::string& c = tok(f, close).text;
        std::string o = c == ")" ? "(" : c == "]" ? "[" : "{";
        int depth = 0;
        // Testing before decrementing lets the unsigned index visit `close` first and 0 last
        // without wrapping around.
        for (std::size_t i = close + 1; i-- > 0;) {
            if (tok(f, i).is(c)) ++depth;
            if (tok(f, i).is(o) && --depth == 0) return i;
        }
        return close;
    }

    // The positions of `spelling` in [b, e) outside brackets.
    std::vector<std::size_t> top_level(std::size_t f, std::size_t b, std::size_t e, std::string_view spelling) const {
        std::vector<std::size_t> at;
        for (std::size_t i = b; i < e; ++i) {
            if (is_open(tok(f, i))) {
                // Jumps to the closing bracket, and the loop's ++i steps past it. In `a, g(b, c),
                // d` only the two outer commas are found.
                i = closing(f, i);
                continue;
            }
            if (tok(f, i).is(spelling)) at.push_back(i);
        }
        return at;
    }

    // Named string constants, function definitions.
    void index(std::size_t f) {
        // Stops one token early so that both index functions can read the token at i + 1
        // unchecked.
        for (std::size_t i = 0; i + 1 < size(f); ++i) {
            const Token& t = tok(f, i);
            if (t.kind != TokenKind::identifier) continue;
            index_constant(f, i);
            index_function(f, i);
        }
    }

    // NAME = "text"; or NAME[] = "text"; in a declaration with const or constexpr.
    void index_constant(std::size_t f, std::size_t i) {
        std::size_t j = i + 1;
        if (tok(f, j).is("[") && j + 1 < size(f) && tok(f, j + 1).is("]")) j += 2;
        if (j + 2 >= size(f) || !tok(f, j).is("=") || tok(f, j + 1).kind != TokenKind::literal) return;
        // A longer expression such as "a" + x is not a plain constant; "," is accepted for
        // declarations with several names.
        if (!tok(f, j + 2).is(";") && !tok(f, j + 2).is(",")) return;
        bool constant = false;
        // Walks back to the start of the declaration, so that in `const char a[] = "x", b[] =
        // "y";` the const counts for b too.
        for (std::size_t k = i; k-- > 0;) {
            const Token& b = tok(f, k);
            if (b.is(";") || b.is("{") || b.is("}") || b.is("(") || b.is(")")) break;
            if (b.is("const") || b.is("constexpr")) constant = true;
        }
        if (!constant) return;
        const std::string& text = tok(f, j + 1).text;
        // Keyed by the bare name, without namespace or class; a later constant of the same name
        // replaces the earlier one. Texts that are no message by themselves are kept as well,
        // since a sink may use them.
        constants_[tok(f, i).text] = text;
        if (text.find(' ') != std::string::npos && has_letter(text))
            message_constants_.push_back({text, where(f, j + 1)});
    }

    // NAME(...) [const noexcept override final & &&]... { body }
    void index_function(std::size_t f, std::size_t i) {
        const Token& t = tok(f, i);
        if (kKeywords.contains(t.text) || !tok(f, i + 1).is("(")) return;
        std::size_t j = closing(f, i + 1) + 1;
        while (j < size(f) && (tok(f, j).is("const") || tok(f, j).is("noexcept") || tok(f, j).is("override") ||
                               tok(f, j).is("final") || tok(f, j).is("&") || tok(f, j).is("&&")))
            ++j;
        // A prototype or a plain call has no "{" here and is not recorded.
        if (j >= size(f) || !tok(f, j).is("{")) return;
        functions_.insert({t.text, Function{f, j + 1, closing(f, j)}});
    }

    void find_sinks(std::size_t f) {
        for (std::size_t i = 0; i + 1 < size(f); ++i) {
            const Token& t = tok(f, i);
            if (t.kind != TokenKind::identifier || !tok(f, i + 1).is("(")) continue;
            for (const Sink& sink : kSinks) {
                if (t.text != sink.name) continue;
                bool member = i > 0 && (tok(f, i - 1).is(".") || tok(f, i - 1).is("->"));
                if (sink.on_object && !member) continue;
                // After a type ("Status fail(Error error)") it is a declaration.
                const Token* before = i > 0 ? &tok(f, i - 1) : nullptr;
                bool declared = before && (before->kind == TokenKind::identifier || before->is("&") ||
                                           before->is("*") || before->is(">"));
                // `return` is let through because it can stand before a call just as a type name
                // stands before a declaration.
                if (declared && !before->is("return")) continue;
                std::size_t open = i + 1, close = closing(f, open);
                auto commas = top_level(f, open + 1, close, ",");
                // The call has too few arguments: print_progress(out) has no comma, and 1 > 0
                // skips it.
                if (sink.argument > commas.size()) continue;
                // For print_progress(out, text) the message runs from after commas[0] to the
                // closing bracket; for argument 0 it starts right after the opening one.
                std::size_t b = sink.argument == 0 ? open + 1 : commas[sink.argument - 1] + 1;
                std::size_t e = sink.argument < commas.size() ? commas[sink.argument] : close;
                for (const std::string& text : evaluate({f, b, e}, 0)) emit(std::string(sink.frame) + text, where(f, i));
            }
        }
    }

    // expression = condition "?" expression ":" expression / operand *("+" operand)
    Texts evaluate(Range r, int depth) {
        auto [f, b, e] = r;
        if (b >= e) return {std::string(1, kHole)};
        auto questions = top_level(f, b, e, "?");
        if (!questions.empty()) {
            // The condition before the "?" gives no text and is dropped.
            std::size_t q = questions.front();
            // The ":" that belongs to this "?": count the ones of nested "?:".
            int nested = 0;
            for (std::size_t i = q + 1; i < e; ++i) {
                if (is_open(tok(f, i))) {
                    i = closing(f, i);
                    continue;
                }
                if (tok(f, i).is("?")) ++nested;
                // In `a ? b ? "x" : "y" : "z"` the inner "?" raises nested to 1, the first ":"
                // brings it back to 0, and the second one is the match, giving x, y, z.
                if (tok(f, i).is(":") && nested-- == 0) {
                    Texts out = evaluate({f, q + 1, i}, depth);
                    Texts no = evaluate({f, i + 1, e}, depth);
                    out.insert(out.end(), no.begin(), no.end());
                    return out;
                }
            }
        }
        // One empty text is the neutral start for product(): the first operand's texts come
        // through unchanged.
        Texts out{""};
        std::size_t start = b;
        for (std::size_t plus : top_level(f, b, e, "+")) {
            out = product(out, operand({f, start, plus}, depth));
            start = plus + 1;
        }
        return product(out, operand({f, start, e}, depth));
    }

    Texts operand(Range r, int depth) {
        auto [f, b, e] = r;
        const Texts hole{std::string(1, kHole)};
        if (b >= e) return hole;
        if (e - b == 1 && tok(f, b).kind == TokenKind::literal) return {tok(f, b).text};
        // The bracket must close at the very end; otherwise the operand only begins with a
        // bracketed part.
        if (tok(f, b).is("(") && closing(f, b) == e - 1) return evaluate({f, b + 1, e - 1}, depth);
        // A name, maybe qualified: a constant's text or a local variable's value.
        bool name = true;
        // Names and "::" must alternate. The odd length required below makes the last token a
        // name, as in the three tokens of `a::b`.
        for (std::size_t i = b; i < e; ++i) {
            bool want_identifier = (i - b) % 2 == 0;
            if (want_identifier ? tok(f, i).kind != TokenKind::identifier : !tok(f, i).is("::")) name = false;
        }
        if (name && (e - b) % 2 == 1) {
            if (auto c = constants_.find(tok(f, e - 1).text); c != constants_.end()) return {c->second};
            // Only an unqualified name can be a local variable. The depth limit also ends the
            // chase when an initializer mentions its own variable.
            if (e - b == 1 && depth < kMaxFollow) {
                if (auto init = initializer(f, b)) return evaluate(*init, depth + 1);
            }
            return hole;
        }
        // A call.
        if (tok(f, e - 1).is(")")) {
            std::size_t open = opening(f, e - 1);
            if (open > b && tok(f, open - 1).kind == TokenKind::identifier) {
                const std::string& callee = tok(f, open - 1).text;
                bool single = top_level(f, open + 1, e - 1, ",").empty();
                // These pass their one argument's text through. With several arguments, as in
                // std::string(3, 'x'), the result is a variable part.
                if ((callee == "string" || callee == "string_view" || callee == "move") && single)
                    return evaluate({f, open + 1, e - 1}, depth);
                // Its texts are emitted as messages of their own, with the place of each return,
                // so nothing comes back here and the call remains a hole in the caller's text.
                follow_function(callee, depth);
            }
        }
        return hole;
    }

    // The initializer of the local variable declared as `TYPE NAME = ...;`
    // nearest before `at`, looking only in the blocks that enclose it.
    std::optional<Range> initializer(std::size_t f, std::size_t at) const {
        const std::string& wanted = tok(f, at).text;
        int closed = 0;  // blocks passed over on the way back, not entered
        // Stops at index 1 because the token before i is read below.
        for (std::size_t i = at; i-- > 1;) {
            const Token& t = tok(f, i);
            if (t.is("}")) ++closed;
            // With closed at 0, a "{" opens a block that encloses `at`, so the search goes on
            // outward. In `{ auto s = "a"; } f(s)` the inner s is skipped, because closed is 1
            // there.
            if (t.is("{") && closed > 0) --closed;
            if (closed > 0 || t.kind != TokenKind::identifier || t.text != wanted) continue;
            const Token& before = tok(f, i - 1);
            // A declared name follows the end of a type; a later assignment `s = "x";` follows ";"
            // or a brace and is passed over.
            bool declared = before.kind == TokenKind::identifier || before.is(">") || before.is("*") ||
                            before.is("&") || before.is("&&");
            if (!declared || i + 1 >= size(f) || !tok(f, i + 1).is("=")) continue;
            // Looks for the ";" outside brackets, so one inside a lambda's body does not cut the
            // initializer short.
            std::size_t end = i + 2;
            while (end < size(f) && !tok(f, end).is(";")) end = is_open(tok(f, end)) ? closing(f, end) + 1 : end + 1;
            return Range{f, i + 2, end};
        }
        return std::nullopt;
    }

    // The return statements of every definition of `name` give messages.
    void follow_function(const std::string& name, int depth) {
        // The depth is tested first, so a name reached too deep is not marked and can still be
        // followed from a shallower call. Marking each name once ends recursion and keeps its
        // texts from being emitted again for each caller.
        if (depth >= kMaxFollow || !followed_.insert(name).second) return;
        // Calls are matched by name alone, so all overloads and same-named members are read.
        auto [first, last] = functions_.equal_range(name);
        for (auto it = first; it != last; ++it) {
            const Function& fn = it->second;
            for (std::size_t i = fn.body_begin; i < fn.body_end; ++i) {
                if (!tok(fn.file, i).is("return")) continue;
                std::size_t end = i + 1;
                while (end < fn.body_end && !tok(fn.file, end).is(";"))
                    end = is_open(tok(fn.file, end)) ? closing(fn.file, end) + 1 : end + 1;
                for (const std::string& text : evaluate({fn.file, i + 1, end}, depth + 1)) emit(text, where(fn.file, i));
            }
        }
    }

    void emit(const std::string& text, const std::string& at) {
        std::string marked;
        // Holes turn into "{}" only now, after all joining is done, so that
        // normalize_placeholders() can merge neighbours.
        for (char c : text) marked += c == kHole ? std::string("{}") : std::string(1, c);
        std::size_t start = 0;
        while (start <= marked.size()) {
            std::size_t end = marked.find('\n', start);
            if (end == std::string::npos) end = marked.size();
            std::string line = normalize_placeholders(std::string_view(marked).substr(start, end - start));
            std::string letters = line;
            for (std::size_t p; (p = letters.find("{}")) != std::string::npos;) letters.erase(p, 2);
            // A line such as ": {}" or the empty one after a final newline is dropped here.
            if (has_letter(letters)) out_.push_back({line, at});
            start = end + 1;
        }
    }

    // Function and Range refer to this list by index, so its order must not change after indexing.
    std::vector<File> files_;
    std::map<std::string, std::string> constants_;
    std::vector<std::pair<std::string, std::string>> message_constants_;
    // A multimap, because one name can have several definitions.
    std::multimap<std::string, Function> functions_;
    std::set<std::string> followed_;
    std::vector<Message> out_;
};

}  // namespace

std::vector<Message> extract_messages(const std::vector<SourceFile>& files) { return Extractor(files).run(); }

std::string normalize_placeholders(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            std::size_t close = text.find('}', i);
            std::size_t inner_open = text.find('{', i + 1);
            // Without a closing brace there is no length to compute, so the inner text is left
            // empty.
            std::string_view inner = close == std::string_view::npos ? "" : text.substr(i + 1, close - i - 1);
            // The "}" must come before the next "{": in "{{a}" the first brace is copied as text
            // and only "{a}" is replaced, giving "{{}". Without another "{", inner_open is npos,
            // larger than any position.
            bool placeholder = close != std::string_view::npos && close < inner_open &&
                               inner.find_first_of("'`\"") == std::string_view::npos;
            if (placeholder) {
                // "{a}{b}" gives a single "{}", while "{a} {b}" keeps two because of the blank
                // between them.
                if (!out.ends_with("{}")) out += "{}";
                i = close;
                continue;
            }
        }
        out += text[i];
    }
    // Blanks at either end are not part of the message.
    std::size_t first = out.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    std::size_t last = out.find_last_not_of(" \t\r");
    return out.substr(first, last - first + 1);
}

}  // namespace qbt::docs
