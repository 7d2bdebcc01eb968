// The main routine: parses the command line, prints the usage text or runs
// the local check, hands network modes to the network run, prints the outcome
// and decides the exit status.
#pragma once

#include <span>

#include "base/output.hpp"
#include "platform/command_line.hpp"
#include "qbt/discovery.hpp"

namespace qbt {

// Runs the program on its argument words and returns the exit status: 0
// after the usage text, a passed local check or a successful single pass; 1
// after any error, which is printed as "Error: " and its full form.
int run_main(std::span<const platform::ArgWord> words, Output& output,
             const DiscoverySources& sources = {});

}  // namespace qbt
