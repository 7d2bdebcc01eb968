/*
 * Starts children with standard output and error on one pipe. A measured run drains that pipe to
 * its end and then reaps the child with wait4, which gives exit status and resource usage
 * together. The server is read just up to its first line, which carries the port, and runs on
 * until its object is destroyed.
 */
#include "measured_process.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qbt::bench {

namespace {

using Clock = std::chrono::steady_clock;

double ms_of(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// The pointers borrow from `words`, which must outlive the result unchanged; the closing null
// marks the end of the list for exec.
std::vector<char*> c_strings(const std::vector<std::string>& words) {
    std::vector<char*> out;
    for (const auto& word : words) out.push_back(const_cast<char*>(word.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts `argv` with its standard output and error on a new pipe (returned
// in `read_end`).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& read_end) {
    int fds[2];
    // Close-on-exec keeps both raw ends out of the child; the copies dup2 puts on 1 and 2 lack the
    // flag and survive.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    auto args = c_strings(argv);
    auto vars = c_strings(env);
    pid_t pid = -1;
    // A name without a slash is searched on this process's PATH, not on one in `env`.
    int rc = argv[0].find('/') == std::string::npos
                 ? ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), vars.data())
                 : ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) fail("cannot start " + argv[0]);
    read_end = fds[0];
    return pid;
}

}  // namespace

void fail(const std::string& message) {
    std::fprintf(stderr, "benchmark failed: %s\n", message.c_str());
    std::exit(1);
}

Measured run_measured(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Measured m;
    auto start = Clock::now();
    int out = -1;
    pid_t pid = spawn(argv, env, out);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out, buffer, sizeof buffer)) > 0) m.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out);
    int status = 0;
    struct rusage usage {};
    // Waiting comes after the read loop, because a child with more output than the pipe holds
    // would block and never exit.
    if (::wait4(pid, &status, 0, &usage) != pid) fail("cannot wait for " + argv[0]);
    m.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    m.user_ms = ms_of(usage.ru_utime);
    m.system_ms = ms_of(usage.ru_stime);
    m.peak_kib = usage.ru_maxrss;
    m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

SyncServerProcess::SyncServerProcess(const std::string& server, const std::string& pack,
                                     const std::string& cert_dir, const std::string& log) {
    std::vector<std::string> argv = {server,      "--port", "0", "--pack", pack, "--log", log, "--cert",
                                     cert_dir + "/server.pem", "--key", cert_dir + "/server.key"};
    int out = -1;
    pid_ = spawn(argv, {}, out);
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    // A line "47123" gives port 47123; an empty line, or one that starts with no number, gives 0
    // and ends the program.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) fail(server + " printed no port");
}

// Waits after the signal, so the old server is reaped before a caller goes on to start another.
SyncServerProcess::~SyncServerProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::size_t count_answers(const std::string& log, int status) {
    std::ifstream in(log);
    // Matches the whole line or this text plus a space, so a count for 304 leaves out "* answer
    // 3040".
    std::string wanted = "* answer " + std::to_string(status);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line == wanted || line.rfind(wanted + " ", 0) == 0 ? 1 : 0;
    return n;
}

std::string SyncServerProcess::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

}  // namespace qbt::bench
