/*
 * Splits C++ source into tokens in a single pass from left to right. run() skips blanks, comments
 * and directives and hands anything else to token(), which picks the kind of token from its first
 * character. The helpers share the position i_ and the line counter line_: each leaves i_ just
 * after what it read, and any that steps over newlines itself must count them, or later tokens get
 * wrong lines. Input that ends inside a comment or literal ends the scan without an error.
 */
#include "docs/cpp_tokens.hpp"

#include <array>
#include <cctype>

namespace qbt::docs {
namespace {

// The cast matters: the ctype functions are undefined for negative values, which a byte above 0x7F
// has where char is signed.
bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Call it once per Lexer, since it moves the tokens out and leaves i_ at the end.
    std::vector<Token> run() {
        bool line_start = true;
        while (i_ < s_.size()) {
            char c = s_[i_];
            // Tested before isspace(), which also accepts a newline and would skip it uncounted.
            if (c == '\n') {
                ++line_;
                ++i_;
                line_start = true;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i_;
            } else if (line_start && c == '#') {
                // Blanks and comments leave line_start set, so an indented '#' still opens a
                // directive; after a token on the same line it is punctuation.
                skip_directive();
            } else if (starts("//")) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (starts("/*")) {
                skip_block_comment();
            } else {
                line_start = false;
                token();
            }
        }
        return std::move(tokens_);
    }

private:
    // Needs i_ no greater than the size, as substr() throws beyond it. Near the end substr()
    // returns fewer characters, so the comparison just fails.
    bool starts(std::string_view what) const { return s_.substr(i_, what.size()) == what; }

    // A directive runs to the end of its line, continued lines included.
    void skip_directive() {
        while (i_ < s_.size() && s_[i_] != '\n') {
            // Steps over the backslash here and the newline below, so the loop carries on with the
            // next line. The newline that ends the directive is left for run() to count.
            if (s_[i_] == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
                ++line_;
                ++i_;
            }
            ++i_;
        }
    }

    void skip_block_comment() {
        i_ += 2;
        while (i_ < s_.size() && !starts("*/")) {
            if (s_[i_] == '\n') ++line_;
            ++i_;
        }
        i_ += 2;
    }

    void token() {
        // Kept before reading, because a literal that spans lines advances line_ and the token
        // must carry the line it starts on.
        const int line = line_;
        char c = s_[i_];
        if (is_ident_start(c)) {
            std::size_t start = i_;
            while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
            std::string_view word = s_.substr(start, i_ - start);
            // A literal's prefix is first read as a word: in u8"x" the word is u8 and the quote
            // right after it makes it a prefix. With a blank between them it is an ordinary
            // identifier.
            bool prefix = word == "u" || word == "U" || word == "L" || word == "u8";
            if (i_ < s_.size() && s_[i_] == '"' && (prefix || word == "R" || word == "u8R" || word == "LR")) {
                literal(line, word.back() == 'R');
            } else if (i_ < s_.size() && s_[i_] == '\'' && prefix) {
                quoted('\'', TokenKind::character, line);
            } else {
                tokens_.push_back({TokenKind::identifier, std::string(word), line});
            }
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = i_;
            while (i_ < s_.size() && (is_ident_char(s_[i_]) || s_[i_] == '.' || s_[i_] == '\'')) ++i_;
            // Digit separators belong to the number: in 200'000 the quote would otherwise open a
            // character literal.
            tokens_.push_back({TokenKind::number, std::string(s_.substr(start, i_ - start)), line});
        } else if (c == '"') {
            literal(line, false);
        } else if (c == '\'') {
            quoted('\'', TokenKind::character, line);
        } else {
            static constexpr std::array<std::string_view, 12> pairs = {"::", "->", "==", "!=", "<=", ">=", "&&",
                                                                      "||", "+=", "-=", "<<", ">>"};
            // Pairs go before single characters, or "::" would become two colons. Longer operators
            // are split: "<<=" gives "<<" and "=".
            for (std::string_view p : pairs) {
                if (starts(p)) {
                    tokens_.push_back({TokenKind::punct, std::string(p), line});
                    i_ += p.size();
                    return;
                }
            }
            tokens_.push_back({TokenKind::punct, std::string(1, c), line});
            ++i_;
        }
    }

    // A string literal at the opening quote. Adjacent literals are one string
    // to the compiler, so it joins the literal just before it.
    void literal(int line, bool raw) {
        std::string text = raw ? raw_body() : quoted_body('"');
        if (!tokens_.empty() && tokens_.back().kind == TokenKind::literal) {
            // The joined token keeps the line of its first part. Comments and newlines between the
            // parts make no token and so don't prevent joining; a comma does.
            tokens_.back().text += text;
        } else {
            tokens_.push_back({TokenKind::literal, std::move(text), line});
        }
    }

    void quoted(char quote, TokenKind kind, int line) {
        std::string text = quoted_body(quote);
        tokens_.push_back({kind, std::move(text), line});
    }

    // The bytes between the quotes at i_, escapes decoded (\n, \t, \r, \0,
    // octal and \x forms; any other escaped character stands for itself).
    std::string quoted_body(char quote) {
        std::string out;
        ++i_;
        while (i_ < s_.size() && s_[i_] != quote) {
            char c = s_[i_++];
            if (c == '\n') ++line_;
            // A backslash that is the last character of the source has nothing to escape and is
            // kept as it is.
            if (c != '\\' || i_ >= s_.size()) {
                out += c;
                continue;
            }
            char e = s_[i_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                int v = 0;
                // Takes as many hex digits as follow, as C++ does: for \x1F, v is 1, then 1 * 16 +
                // 15 = 31.
                while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
                    char d = static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_++])));
                    v = v * 16 + (d <= '9' ? d - '0' : d - 'a' + 10);
                }
                out += static_cast<char>(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    // At most two more digits, three in all: \101 goes 1, 8, 65, which is 'A'.
                    for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
                        v = v * 8 + (s_[i_++] - '0');
                    out += static_cast<char>(v);
                } else {
                    out += e;
                }
            }
        }
        // Steps over the closing quote. If there was none, i_ ends one past the size, which the
        // loop in run() takes as the end.
        ++i_;
        return out;
    }

    // R"delim( ... )delim" at the opening quote.
    std::string raw_body() {
        std::size_t open = s_.find('(', i_);
        // For R"d(x)d" the delimiter between quote and parenthesis is "d", so the body ends at )d"
        // and may itself contain quotes or a plain )".
        std::string close = ")" + std::string(s_.substr(i_ + 1, open - i_ - 1)) + "\"";
        std::size_t end = s_.find(close, open);
        // Without a terminator the body is the rest of the source.
        if (end == std::string_view::npos) end = s_.size();
        std::string out(s_.substr(open + 1, end - open - 1));
        // run() never sees the newlines inside the body, so they are counted here.
        for (char c : out)
            if (c == '\n') ++line_;
        i_ = end + close.size();
        return out;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;
    std::vector<Token> tokens_;
};

}  // namespace

// Tokens own their text, so they remain valid after the source is gone.
std::vector<Token> tokenize(std::string_view source) { return Lexer(source).run(); }

}  // namespace qbt::docs
