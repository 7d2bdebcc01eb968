// Network modes: setting up the sync context, then one sync pass or the
// watch loop.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/clock.hpp"
#include "base/output.hpp"
#include "base/result.hpp"
#include "net/http_client.hpp"
#include "qbt/cli.hpp"
#include "qbt/sync_context.hpp"

namespace qbt {

// What a network run uses from outside; the program passes the real ones,
// tests their own.
struct NetworkEnvironment {
    NetworkEnvironment(Output& output_to, Clock& clock_to) : output(output_to), clock(clock_to) {}

    Output& output;
    Clock& clock;
    std::function<std::unique_ptr<net::HttpClient>()> make_http_client = [] { return net::build_http_client(); };
    // Tests stop the watch loop after this many passes; the program never does.
    std::optional<std::size_t> watch_pass_limit;
};

// One sync pass: tests the addon again ("Quorbit addon not found"), trims
// every trailing "/" from `server`, then runs each enabled step that is due
// on the monotonic clock. The first error ends the pass; the context stays
// usable for the next one.
Status run_sync_pass(SyncContext& context, const std::filesystem::path& game_dir, std::string_view server,
                     bool download_packs, bool share);

// The network run. Finds the application-data folder (else "could not locate
// your application data folder"), builds the context, then without --watch
// runs one pass, printing "Requested Quorbit sync finished." on success, and
// returns its result; with --watch it runs passes for ever, 5 seconds apart,
// printing each failure as "Quorbit sync: " and its one-line form.
Status run_network(const Options& options, const std::filesystem::path& game_dir, NetworkEnvironment& env);

}  // namespace qbt
