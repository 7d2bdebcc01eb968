// The program's command-line words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qbt::platform {

struct ArgWord {
    // The word as UTF-8 text; absent when the word is not valid Unicode text
    // (an unpaired surrogate on Windows, bytes that are not UTF-8 on Linux).
    std::optional<std::string> text;
    // The word exactly as the system delivered it, as a native path.
    std::filesystem::path native;
};

// A character of the words as the system hands them to the program: char on
// Linux, wchar_t (UTF-16) on Windows, where the program starts in wmain().
using NativeChar = std::filesystem::path::value_type;

// The argument words after the program's own name, in order.
std::vector<ArgWord> command_line_words(int argc, NativeChar** argv);

}  // namespace qbt::platform
