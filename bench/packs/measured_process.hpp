// Runs a program as a child process and measures it as the system counts
// it: wall time from start to reaping, CPU time (user + system, from wait4)
// and peak resident size. Also starts the reference sync server.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qbt::bench {

struct Measured {
    double wall_ms = 0;
    double user_ms = 0;
    double system_ms = 0;
    long peak_kib = 0;
    int exit_code = -1;  // -1 when it died of a signal
    std::string out;     // standard output and error

    double cpu_ms() const { return user_ms + system_ms; }
};

// Runs `argv` (argv[0] a path, or a name looked up on PATH) with exactly the
// environment `env` ("NAME=value") and waits for it.
Measured run_measured(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// A running qbt-sync-server serving one pack file.
class SyncServerProcess {
public:
    // Starts `server --port 0 --pack pack --log log`, with the server
    // certificate and key of `cert_dir`; reads the port it prints. Ends the
    // program when it does not start.
    SyncServerProcess(const std::string& server, const std::string& pack, const std::string& cert_dir,
                      const std::string& log);
    ~SyncServerProcess();
    SyncServerProcess(const SyncServerProcess&) = delete;
    SyncServerProcess& operator=(const SyncServerProcess&) = delete;

    // "https://127.0.0.1:{port}"
    std::string base_url() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// How many requests the server's log `log` records as answered with `status`.
std::size_t count_answers(const std::string& log, int status);

// Ends the program with "benchmark failed: {message}" and status 1.
[[noreturn]] void fail(const std::string& message);

}  // namespace qbt::bench
