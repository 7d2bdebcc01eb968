/*
 * Turns each argument after argv[0] into a native path and, where its bytes are valid UTF-8, into
 * text as well.
 */
#include "platform/command_line.hpp"

#include "base/utf8.hpp"

namespace qbt::platform {

std::vector<ArgWord> command_line_words(int argc, char** argv) {
    std::vector<ArgWord> words;
    for (int i = 1; i < argc; ++i) {
        std::string bytes = argv[i];
        ArgWord word;
        word.native = std::filesystem::path(bytes);
        // Moves `bytes` away, so the path has to be built first.
        if (utf8::is_valid(bytes)) word.text = std::move(bytes);
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace qbt::platform
