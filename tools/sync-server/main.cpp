// qbt-sync-server: a sync server on 127.0.0.1 for the tests and the demo.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "request_log.hpp"
#include "server_options.hpp"
#include "stop_signal.hpp"
#include "sync_routes.hpp"
#include "sync_service.hpp"
#include "tls_server.hpp"

using namespace qbt::sync_server;

namespace {

// Failures after the command line was parsed exit with 1; a bad command line exits with 2.
int fail(const qbt::Error& error) {
    std::cerr << "qbt-sync-server: " << error.one_line() << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a connection the client has closed must fail, not kill us;
    // SIGTERM and SIGINT are taken by sigwait below, in no other thread.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Threads inherit the signal mask of their creator, so this must come before the server
    // starts; sigwait also needs the signals blocked.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = parse_server_options(args, QBT_TEST_CA_DIR);
    if (!options) {
        std::cerr << "qbt-sync-server: " << options.error().one_line() << "\n" << usage_text();
        return 2;
    }
    if (options->help) {
        std::cout << usage_text();
        return 0;
    }
    // upload() only opens files in this directory and never makes it. One that already exists is
    // no error.
    if (options->data_dir) {
        std::error_code ec;
        std::filesystem::create_directories(*options->data_dir, ec);
        if (ec) return fail(qbt::Error("cannot make " + options->data_dir->string()).caused_by(ec.message()));
    }
    // Stays null without --log, and the service is handed that null pointer.
    std::unique_ptr<RequestLog> log;
    if (options->log) {
        auto opened = RequestLog::open(*options->log);
        if (!opened) return fail(opened.error());
        log = std::move(*opened);
    }

    // Locals are destroyed in reverse order, so the server goes before the service, routes, stop
    // flag and log that its handler uses.
    StopSignal stop;
    SyncRoutes routes(*options);
    SyncService service{routes, options->faults, log.get(), stop};
    auto server = TlsServer::start(options->cert, options->key, options->port,
                                   [&service](Connection& c) { service.serve(c); });
    if (!server) return fail(server.error());

    // Printed only once the start has succeeded; endl flushes, so a test reading through a pipe
    // gets the port at once.
    std::cout << (*server)->port() << std::endl;

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // Raised before the server is stopped, so that handlers waiting in sleep_for() wake up first.
    stop.raise();
    (*server)->stop();
    return 0;
}
