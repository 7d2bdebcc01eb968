// Standard output and standard error of the process.
#pragma once

#include <string_view>

namespace qbt::platform {

// Prepares the process's output: a closed pipe must not end the process.
void init_console();

// Write UTF-8 text whole to standard output / standard error. Output errors
// (a closed pipe, a full disk) are ignored: they are not errors of the run.
// On Windows a console is written through its wide-character interface.
void write_stdout(std::string_view utf8);
void write_stderr(std::string_view utf8);

}  // namespace qbt::platform
