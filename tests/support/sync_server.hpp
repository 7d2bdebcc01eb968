// Runs qbt-sync-server for a test: starts it on a free port, reads the port
// it prints, parses its request log, and stops it again (also when the test
// fails or the test program dies).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/temp_dir.hpp"

namespace qbt::testing {

// The build's test CA folder: ca.pem, ca.key, server.pem, server.key.
std::filesystem::path test_ca_dir();

// The path of the built qbt-sync-server.
std::filesystem::path sync_server_path();

// One record of the server's request log.
struct LoggedRequest {
    int connection = 0;                // the server's number for the connection
    std::string alpn;                  // protocols the client offered, "none" if none
    std::string request_line;          // empty when the request was unreadable
    std::vector<std::string> headers;  // header lines exactly as received, in order
    std::string answer;                // status and note: "200", "400 no X-QBT-Client header"
};

class SyncServer {
public:
    // Starts the server with --port 0, --log and --data in a fresh folder,
    // then `args` (e.g. {"--pack", path, "--status", "walks=422"}), and waits
    // until it listens. Throws std::runtime_error when it does not start.
    explicit SyncServer(std::vector<std::string> args = {});
    // Stops the server as stop() does.
    ~SyncServer();
    SyncServer(const SyncServer&) = delete;
    SyncServer& operator=(const SyncServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:{port}" followed by `path`.
    std::string url(std::string_view path = "") const;
    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& log_path() const { return log_path_; }

    // The requests logged so far, in order.
    std::vector<LoggedRequest> requests() const;
    // The accepted uploads of `endpoint` ("walks", "timings", "notes"), one
    // body per line; empty when there are none.
    std::string uploads(std::string_view endpoint) const;
    // The same, one element per stored body, in the order they were stored.
    std::vector<std::string> upload_bodies(std::string_view endpoint) const;

    // Sends SIGTERM, waits up to 5 seconds, then kills it; reaps it either
    // way. Returns its exit status, or -1 when it had to be killed or died of
    // a signal. Later calls return the same.
    int stop();

private:
    TempDir dir_;
    std::filesystem::path data_dir_;
    std::filesystem::path log_path_;
    pid_t pid_ = -1;
    int port_ = 0;
    int exit_status_ = -1;
};

// Parses the text of a request log into its records.
std::vector<LoggedRequest> parse_request_log(std::string_view text);

}  // namespace qbt::testing
