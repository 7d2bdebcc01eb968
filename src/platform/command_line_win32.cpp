/*
 * Turns each UTF-16 argument after argv[0] into UTF-8 text, where it converts, and a native path.
 */
#include "platform/command_line.hpp"

#include "platform/wide_text_win32.hpp"

namespace qbt::platform {

std::vector<ArgWord> command_line_words(int argc, NativeChar** argv) {
    std::vector<ArgWord> words;
    for (int i = 1; i < argc; ++i) {
        std::wstring units = argv[i];
        ArgWord word;
        word.text = utf8_from_wide(units);
        // Moves `units` away, so the conversion to text has to come first.
        word.native = std::filesystem::path(std::move(units));
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace qbt::platform
