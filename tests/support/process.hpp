// Runs a program to its end and collects what it printed.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace qbt::testing {

struct ProcessResult {
    int exit_code = -1;    // -1 when it was killed by a signal or timed out
    int signal = 0;        // the signal that ended it, if any
    bool timed_out = false;
    std::string out;       // standard output
    std::string err;       // standard error
};

struct ProcessOptions {
    // The whole environment of the child; nothing is inherited.
    std::map<std::string, std::string> env;
    std::string cwd;  // empty: the current folder
    std::chrono::milliseconds timeout{60'000};
};

// Runs `argv` (argv[0] is the program's path) with `options`; kills it when
// the time limit passes.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options);

// A minimal environment for child processes: PATH and a few locale-free
// settings, with HOME at `home`.
std::map<std::string, std::string> clean_env(const std::string& home);

}  // namespace qbt::testing
