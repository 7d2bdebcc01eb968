// Finding the texts the program can print in its own sources, by explicit
// rules (see extract_messages). Used to keep the troubleshooting tables of
// README.md complete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qbt::docs {

struct SourceFile {
    std::string name;  // as the reports name it, such as "src/qbt/cli.cpp"
    std::string text;
};

struct Message {
    std::string text;   // one line, each variable part written "{}"
    std::string where;  // "{file}:{line}" of the literal or call that makes it
};

// What print_progress() writes before every progress text.
inline constexpr std::string_view kProgressFrame = "Quorbit: ";

// The messages the rules find in `files`, in the order found (a text may
// come more than once, from several places):
//
// 1. Sinks. The message argument of a call to Error(...), fail(...),
//    print_progress(...) (its second argument, after kProgressFrame),
//    write_stdout(...), write_stderr(...), and of .caused_by(...),
//    .wrap(...), .out(...) and .err(...) called on an object.
// 2. Such an argument is read as text: string literals as they are, the
//    operands of `+` in order, both branches of `?:`, std::string(...),
//    std::string_view(...) and std::move(...) as their inner expression, a
//    named string constant as its text, a local variable as its
//    initializer. Any other operand is a variable part, "{}".
// 3. A function called in such an argument (or, in turn, in one of its
//    return statements) whose definition is in `files`: the texts of its
//    return statements are messages of their own; in the caller the call
//    is a variable part.
// 4. Message constants: every named string constant (const or constexpr,
//    initialized by a literal) whose text holds a space and a letter, used
//    or not: the program's fixed messages are kept that way.
//
// Texts are split into lines; each line is trimmed of blanks, adjacent
// variable parts become one, and a line without a letter outside its
// variable parts is no message.
std::vector<Message> extract_messages(const std::vector<SourceFile>& files);

// `text` with every "{name}" written "{}" and adjacent "{}" joined: the
// form in which the table and the sources are compared.
std::string normalize_placeholders(std::string_view text);

}  // namespace qbt::docs
