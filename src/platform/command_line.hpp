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

// The argument words after the program's own name, in order.
std::vector<ArgWord> command_line_words(int argc, char** argv);

}  // namespace qbt::platform
