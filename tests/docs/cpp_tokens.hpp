// A small C++ tokenizer for reading the program's own sources in tests: it
// knows literals, identifiers, numbers and punctuation, and drops comments
// and preprocessor lines. Enough for the sources of this project, not a
// compiler's lexer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qbt::docs {

enum class TokenKind { identifier, literal, number, character, punct };

struct Token {
    TokenKind kind;
    // A literal: its bytes after escapes, adjacent literals joined into one
    // token as the compiler joins them. Anything else: its spelling.
    std::string text;
    int line = 0;  // of the token's first character, from 1

    bool is(std::string_view spelling) const { return kind != TokenKind::literal && text == spelling; }
};

// The tokens of `source`. Prefixed literals (u"", L"", u8"") count as
// literals, raw literals R"d(...)d" too. Punctuation is one character, but
// for "::", "->", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "<<", ">>".
std::vector<Token> tokenize(std::string_view source);

}  // namespace qbt::docs
