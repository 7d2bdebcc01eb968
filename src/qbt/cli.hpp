// The command line: words in, one of three outcomes out (usage wanted, valid
// options, or an error with a fixed message).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "platform/command_line.hpp"

namespace qbt {

struct Options {
    // The --wow-dir word exactly as the system delivered it; not tested here.
    std::optional<std::filesystem::path> wow_dir;
    // The --server URL, serialized as the URL Standard normalises it. After
    // validation it is present exactly when a network mode is on.
    std::optional<std::string> server;
    bool download_packs = false;
    bool share = false;
    bool watch = false;

    friend bool operator==(const Options&, const Options&) = default;
};

// The outcome "print the usage text".
struct UsageRequested {
    friend bool operator==(const UsageRequested&, const UsageRequested&) = default;
};

using CommandLine = std::variant<UsageRequested, Options>;

// Parses the argument words (program name excluded) strictly left to right,
// then validates the combination. Fails with one of the fixed messages:
// "unrecognized or repeated option; run with --help", "missing --server URL",
// "missing --wow-dir path", "server URL must be text", the URL parser's
// message, "server must be an HTTPS URL without credentials, query, or
// fragment", "network modes require --server, and --server requires an
// explicit network mode", "--watch requires --download-packs or --share".
Result<CommandLine> parse_command_line(std::span<const platform::ArgWord> words);

// The eight lines of the usage text, without a line feed after the last.
extern const std::string_view kUsageText;

}  // namespace qbt
