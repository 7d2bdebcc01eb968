/*
 * Carries a run from argument words to exit status. Parsing comes first, then the game folder and
 * the addon are located, and only then may a network run start. Errors from each stage come back
 * to one place, which prints them and picks the status.
 */
#include "qbt/driver.hpp"

#include <string>
#include <variant>

#include "qbt/cli.hpp"
#include "qbt/network_run.hpp"

namespace qbt {
namespace {

// Parses the words, then prints the usage, runs the local check or hands over
// to the network run; the first error ends it.
Result<bool> run_steps(std::span<const platform::ArgWord> words, Output& output,
                       const DiscoverySources& sources) {
    QBT_TRY_ASSIGN(CommandLine command_line, parse_command_line(words));
    if (std::holds_alternative<UsageRequested>(command_line)) {
        std::string text(kUsageText);
        text += '\n';
        output.out(text);
        return true;
    }
    const Options& options = std::get<Options>(command_line);
    auto game = locate_game(options.wow_dir, sources);
    if (!game) return Error("WoW Forever not detected; use --wow-dir to specify the _forever_ directory");
    if (!find_addon(game->game_dir)) return Error("Quorbit addon not found in that WoW install");
    // Validation lets a server through only together with --download-packs or --share, so its
    // absence alone means a local check.
    if (!options.server) {
        output.out("Quorbit is installed. Local check only; nothing was sent or changed.\n");
        return true;
    }
    NetworkEnvironment env(output, system_clock());
    QBT_TRY(run_network(options, game->game_dir, env));
    return true;
}

}  // namespace

int run_main(std::span<const platform::ArgWord> words, Output& output, const DiscoverySources& sources) {
    auto result = run_steps(words, output, sources);
    // The bool inside a successful result is always true and carries nothing; only success or
    // failure sets the status.
    if (result.ok()) return 0;
    output.err("Error: " + result.error().full() + "\n");
    return 1;
}

}  // namespace qbt
