// share-bench-run RUNS REQUESTS PROGRAM GAME SERVER PARENT...
//
// Runs the program's share pass as a whole process,
//   PROGRAM --wow-dir GAME --server SERVER --share
// RUNS times for each PARENT folder in turn (side by side), each run with
// XDG_CONFIG_HOME at a fresh folder made under PARENT, so that it starts
// from an empty state and saves its state there; the folder is removed
// afterwards. Checks that each run succeeds and reports REQUESTS answered
// requests ("Quorbit: shared ..." lines). Prints, for each PARENT, the
// median wall time, the median CPU time (user + system) and the largest
// peak resident size of the runs, and the size of the state file written.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_usage.hpp"

extern char** environ;

namespace {

using namespace qbt;
using namespace qbt::bench;
namespace fs = std::filesystem;

struct RunResult {
    double wall = 0, user = 0, system = 0;
    long peak_kib = 0;
    std::size_t requests = 0;
    std::uintmax_t state_bytes = 0;
};

std::size_t count_lines_starting(const fs::path& file, const std::string& start) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

Result<RunResult> run_once(const std::vector<std::string>& argv, const fs::path& parent) {
    std::string pattern = (parent / "qbt-config.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return Error("cannot make a folder in " + parent.string());
    const fs::path config(pattern);
    const std::string err_file = (config / "stderr").string();
    const std::string setting = "XDG_CONFIG_HOME=" + config.string();

    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(setting.c_str()));
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const double start = wall_seconds();
    const pid_t pid = fork();
    if (pid < 0) return Error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 1);
        dup2(err, 2);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return Error("wait4 failed");
    RunResult r;
    r.wall = wall_seconds() - start;
    r.user = seconds(usage.ru_utime);
    r.system = seconds(usage.ru_stime);
    r.peak_kib = usage.ru_maxrss;
    r.requests = count_lines_starting(err_file, "Quorbit: shared ");
    std::error_code ec;
    r.state_bytes = fs::file_size(config / "Quorbit Companion" / "qbt.json", ec);
    if (ec) r.state_bytes = 0;
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed) {
        std::ifstream in(err_file);
        std::string last, line;
        while (std::getline(in, line)) last = line;
        fs::remove_all(config, ec);
        return Error(argv[0] + " failed (status " + std::to_string(status) + "): " + last);
    }
    fs::remove_all(config, ec);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: share-bench-run RUNS REQUESTS PROGRAM GAME SERVER PARENT...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::size_t requests = std::strtoull(argv[2], nullptr, 10);
    const std::vector<std::string> command = {argv[3], "--wow-dir", argv[4], "--server", argv[5], "--share"};
    const std::vector<fs::path> parents(argv + 6, argv + argc);

    std::vector<std::vector<RunResult>> results(parents.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t p = 0; p < parents.size(); ++p) {
            RunResult run = need(run_once(command, parents[p]));
            if (run.requests != requests)
                fail(std::to_string(run.requests) + " requests answered instead of " + std::to_string(requests));
            results[p].push_back(run);
        }
    }
    for (std::size_t p = 0; p < parents.size(); ++p) {
        std::vector<double> wall, cpu, user, system;
        long peak = 0;
        for (const RunResult& run : results[p]) {
            wall.push_back(run.wall);
            cpu.push_back(run.user + run.system);
            user.push_back(run.user);
            system.push_back(run.system);
            peak = std::max(peak, run.peak_kib);
        }
        std::printf("state under %s: wall %.2f s, CPU %.2f s (user %.2f, system %.2f), peak resident %.1f MiB; "
                    "%zu requests, qbt.json %.2f MB (median of %d runs; wall times",
                    parents[p].c_str(), median(wall), median(cpu), median(user), median(system),
                    static_cast<double>(peak) / 1024, requests,
                    static_cast<double>(results[p].front().state_bytes) / 1e6, runs);
        for (double w : wall) std::printf(" %.2f", w);
        std::printf(")\n# run %zu %.3f %.3f %ld\n", p, median(wall), median(cpu), peak);
    }
    return 0;
}
