// Where the program's text goes. The real program writes to the process's
// standard streams; tests capture the text.
#pragma once

#include <string>
#include <string_view>

namespace qbt {

class Output {
public:
    virtual ~Output() = default;
    // Writes text as it is to standard output / standard error.
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;
};

// A step's message for the user: "Quorbit: {message}" and a line feed on the
// error stream.
inline void print_progress(Output& output, std::string_view message) {
    std::string line = "Quorbit: ";
    line += message;
    line += '\n';
    output.err(line);
}

}  // namespace qbt
