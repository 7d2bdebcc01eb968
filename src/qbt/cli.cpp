/*
 * Turns the argument words into a usage request, checked options or an error. One left-to-right
 * scan fills an Options, with the URL test run as soon as its word is reached. Rules about
 * combinations wait until the scan ends, so the order of the options doesn't matter to them. The
 * first failure ends the parse, and no partly filled Options gets out.
 */
#include "qbt/cli.hpp"

#include "url/url.hpp"

namespace qbt {

const std::string_view kUsageText =
    "Quorbit Companion (private preview)\n"
    "Usage: qbt-companion [--wow-dir <_forever_ directory>]\n"
    "[--server <HTTPS base URL> --download-packs] [--share] [--watch]\n"
    "Default: check locally for Quorbit; no network, no writes.\n"
    "--download-packs installs newer shared timetable data.\n"
    "--share permits sending saved Quorbit walks, timing and trouble notes\n"
    "to the specified server, unless sharing is disabled in the addon.\n"
    "--watch repeats the enabled actions until stopped (Ctrl+C).";

namespace {

const char kUnrecognized[] = "unrecognized or repeated option; run with --help";
const char kNetworkModes[] =
    "network modes require --server, and --server requires an explicit network mode";

// Parses and checks the value word of --server; returns the normalised URL.
Result<std::string> check_server(const platform::ArgWord& word) {
    if (!word.text) return Error("server URL must be text");
    QBT_TRY_ASSIGN(url::Url parsed, url::parse_absolute_url(*word.text));
    bool acceptable = parsed.scheme == "https" && parsed.host.has_value() &&
                      parsed.username.empty() && parsed.password.empty() &&
                      !parsed.query.has_value() && !parsed.fragment.has_value();
    if (!acceptable) return Error("server must be an HTTPS URL without credentials, query, or fragment");
    return parsed.href();
}

// The checks made after the last word.
Status validate(const Options& options) {
    bool has_server = options.server.has_value();
    // With packs enabled, a server is the only further need; --share and --watch may each be on or
    // off.
    if (options.download_packs) {
        if (!has_server) return Error(kNetworkModes);
        return success();
    }
    // Without packs, server and share must come together. Past this line they are both set or both
    // absent, so the --watch test below needs to look at share alone.
    if ((has_server && !options.share) || (options.share && !has_server)) return Error(kNetworkModes);
    if (options.watch && !options.share) return Error("--watch requires --download-packs or --share");
    return success();
}

}  // namespace

Result<CommandLine> parse_command_line(std::span<const platform::ArgWord> words) {
    Options options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!words[i].text) return Error(kUnrecognized);
        const std::string& word = *words[i].text;
        // Returns at once, so words after --help are not looked at and validate() is skipped; a
        // bad word before it has already failed.
        if (word == "-h" || word == "--help") return CommandLine(UsageRequested{});
        if (word == "--download-packs") {
            options.download_packs = true;
        } else if (word == "--share") {
            options.share = true;
        } else if (word == "--watch") {
            options.watch = true;
        } else if (word == "--server") {
            if (options.server) return Error(kUnrecognized);
            if (i + 1 == words.size()) return Error("missing --server URL");
            // The increment consumes the URL word so the loop doesn't read it as an option. In
            // "--server --share" the second word is therefore taken as the URL.
            QBT_TRY_ASSIGN(options.server, check_server(words[++i]));
        } else if (word == "--wow-dir") {
            if (options.wow_dir) return Error(kUnrecognized);
            if (i + 1 == words.size()) return Error("missing --wow-dir path");
            // Takes the native form without asking for text, so a path that can't be expressed as
            // text is still accepted here.
            options.wow_dir = words[++i].native;
        } else {
            return Error(kUnrecognized);
        }
    }
    QBT_TRY(validate(options));
    return CommandLine(std::move(options));
}

}  // namespace qbt
