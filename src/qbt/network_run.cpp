/*
 * Runs the enabled sync steps, once or repeatedly, over one context that lives as long as the run.
 * The context carries the loaded state, the HTTP client, the handled files and the next due times
 * from pass to pass. Each pass finds the addon, runs the pack step before the share step, then
 * closes idle connections whatever the result. A single run returns its error to the caller, while
 * the watch loop prints it and goes on.
 */
#include "qbt/network_run.hpp"

#include <chrono>
#include <string>

#include "packs/pack_step.hpp"
#include "platform/app_data.hpp"
#include "platform/memory.hpp"
#include "qbt/discovery.hpp"
#include "share/share_pass.hpp"
#include "state/state_file.hpp"

namespace qbt {
namespace {

constexpr std::chrono::seconds kWatchPause{5};

SyncContext make_context(std::filesystem::path state_dir, NetworkEnvironment& env) {
    // Both due times start at this one reading, and a monotonic clock can't go back, so each
    // enabled step is due in the first pass.
    auto start = env.clock.monotonic_now();
    // Must come before the return statement, which moves state_dir away.
    state::CompanionState state = state::load_state(state_dir);
    auto client = env.make_http_client();
    return SyncContext{
        .state_dir = std::move(state_dir),
        .state = std::move(state),
        .next_pack_time = start,
        .next_share_time = start,
        .http_client = std::move(client),
        .handled_files = {},
        .output = env.output,
        .clock = env.clock,
    };
}

// The steps of a sync pass; the first error ends them.
Status run_steps(SyncContext& context, const std::filesystem::path& game_dir, std::string_view server,
                 bool download_packs, bool share) {
    auto addon_dir = find_addon(game_dir);
    if (!addon_dir) return Error("Quorbit addon not found");
    std::string_view base = server;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // Read once for both steps: a share time that falls due while the pack step is running waits
    // for the next pass.
    auto now = context.clock.monotonic_now();
    if (download_packs && now >= context.next_pack_time) {
        packs::PackContext pack_context{
            .state_dir = context.state_dir,
            .state = context.state,
            .http_client = context.http_client.get(),
            .next_pack_time = context.next_pack_time,
            .output = context.output,
        };
        // A failure here leaves the pass, so sharing is not tried until a later pass.
        QBT_TRY(packs::run_pack_step(pack_context, *addon_dir, base, now));
    }
    if (share && now >= context.next_share_time) {
        share::ShareContext share_context{
            .state_dir = context.state_dir,
            .state = context.state,
            .http_client = context.http_client.get(),
            .handled_files = context.handled_files,
            .next_share_time = context.next_share_time,
            .output = context.output,
            .clock = context.clock,
        };
        QBT_TRY(share::run_share_pass(share_context, game_dir, base));
    }
    return success();
}

}  // namespace

Status run_sync_pass(SyncContext& context, const std::filesystem::path& game_dir, std::string_view server,
                     bool download_packs, bool share) {
    // The result is held rather than returned at once, so that connections are also closed after a
    // failed pass.
    Status result = run_steps(context, game_dir, server, download_packs, share);
    // A connection serves the requests of one pass. Passes come every 5
    // seconds and most send nothing, so an open TLS connection would hold
    // a few MiB for nothing between them; closed, that memory goes back.
    if (context.http_client && context.http_client->close_connections()) platform::release_free_memory();
    return result;
}

Status run_network(const Options& options, const std::filesystem::path& game_dir, NetworkEnvironment& env) {
    QBT_TRY_ASSIGN(std::filesystem::path app_data, platform::roaming_app_data_dir());
    SyncContext context = make_context(app_data / "Quorbit Companion", env);
    // Relies on validated options: the server is present whenever a network mode is on, and the
    // dereference has no check of its own.
    const std::string& server = *options.server;

    if (!options.watch) {
        QBT_TRY(run_sync_pass(context, game_dir, server, options.download_packs, options.share));
        env.output.out("Requested Quorbit sync finished.\n");
        return success();
    }
    // With no limit the loop doesn't end; with a limit of 2 it runs passes 0 and 1.
    for (std::size_t pass = 0; !env.watch_pass_limit || pass < *env.watch_pass_limit; ++pass) {
        Status result = run_sync_pass(context, game_dir, server, options.download_packs, options.share);
        if (!result.ok()) env.output.err("Quorbit sync: " + result.error().one_line() + "\n");
        // The pause follows failed passes too, and counts from the end of a pass: one that takes 3
        // seconds puts 8 seconds between two starts.
        env.clock.sleep_for(kWatchPause);
    }
    return success();
}

}  // namespace qbt
