// The pack step's local work (read, check, convert, build both texts) on a
// generated 16 MiB pack, against a plain RapidJSON Document parse of the same
// file. Each measurement is a whole process of its own, so first touches of
// fresh memory count as they do in the program; the two kinds alternate.
//
//   pack_step_bench [--rounds N] [--size BYTES] [--keep FILE]
//   pack_step_bench --child document|pack FILE   (one measured process)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <rapidjson/document.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pack_generator.hpp"
#include "packs/pack_check.hpp"
#include "packs/shared_files.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string read_whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// One measured process: prints "<work ms> <details>" on standard output.
int run_child(const std::string& mode, const char* path) {
    std::string text = read_whole(path);
    auto start = Clock::now();
    if (mode == "document") {
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        if (document.HasParseError()) return 2;
        std::printf("%.1f parse\n", ms_since(start));
        return 0;
    }
    auto pack = qbt::packs::read_pack(std::move(text), qbt::packs::kSharedPackName);
    if (!pack.ok()) {
        std::fprintf(stderr, "%s\n", pack.error().one_line().c_str());
        return 2;
    }
    double read_ms = ms_since(start);
    auto lua = qbt::packs::build_shared_lua(qbt::packs::kSharedPackName, pack->version, pack->source,
                                            pack->value());
    std::string toc = qbt::packs::build_shared_toc(pack->version);
    if (!lua.ok()) return 2;
    double total_ms = ms_since(start);
    std::printf("%.1f read %.1f ms, convert %.1f ms; %zu values kept; Shared.lua %zu bytes, .toc %zu bytes\n",
                total_ms, read_ms, total_ms - read_ms, pack->document.node_count(), lua->size(), toc.size());
    return 0;
}

struct Sample {
    double process_ms = 0;  // spawn to exit, as the parent sees it
    double cpu_ms = 0;      // user and system time of the whole process
    double work_ms = 0;     // as the child measured its work
    long peak_kib = 0;
    std::string details;
};

double ms_of(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

Sample run_measured(const std::string& mode, const std::string& file) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> words = {"pack_step_bench", "--child", mode, file};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Sample sample;
    sample.process_ms = ms_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the %s child failed\n", mode.c_str());
        std::exit(1);
    }
    sample.peak_kib = usage.ru_maxrss;
    sample.cpu_ms = ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
    char* rest = nullptr;
    sample.work_ms = std::strtod(out.c_str(), &rest);
    sample.details = rest;
    while (!sample.details.empty() && sample.details.back() == '\n') sample.details.pop_back();
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return run_child(argv[2], argv[3]);

    int rounds = 5;
    std::size_t size = 16u << 20;
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0) size = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
    }

    std::string pack = qbt::bench::generate_pack(size);
    if (pack.size() > size) {
        std::fprintf(stderr, "generated %zu bytes, more than %zu\n", pack.size(), size);
        return 1;
    }
    std::string file = keep.empty() ? "/tmp/qbt-pack-bench-" + std::to_string(::getpid()) + ".json" : keep;
    std::ofstream(file, std::ios::binary) << pack;
    std::printf("pack: %zu bytes (%.2f MiB), %d rounds, each a whole process\n", pack.size(),
                static_cast<double>(pack.size()) / (1 << 20), rounds);

    const char* modes[] = {"document", "pack"};
    std::vector<Sample> samples[2];
    for (int round = 0; round < rounds; ++round)
        for (int m = 0; m < 2; ++m) samples[m].push_back(run_measured(modes[m], file));
    if (keep.empty()) std::remove(file.c_str());

    const char* labels[] = {"RapidJSON Document parse", "pack step, local work"};
    double process_median[2], cpu_median[2];
    for (int m = 0; m < 2; ++m) {
        std::vector<double> process, cpu, work;
        long peak = 0;
        for (const auto& s : samples[m]) {
            process.push_back(s.process_ms);
            cpu.push_back(s.cpu_ms);
            work.push_back(s.work_ms);
            peak = std::max(peak, s.peak_kib);
        }
        process_median[m] = median(process);
        cpu_median[m] = median(cpu);
        double peak_mib = static_cast<double>(peak) / 1024;
        std::printf("%-25s process %6.1f ms (min %6.1f), cpu %6.1f ms, work %6.1f ms, peak %5.1f MiB = %.2fx pack\n",
                    labels[m], process_median[m], *std::min_element(process.begin(), process.end()),
                    cpu_median[m], median(work), peak_mib,
                    peak_mib * (1 << 20) / static_cast<double>(pack.size()));
        std::printf("%-25s %s\n", "", samples[m].back().details.c_str());
    }
    std::printf("pack step / Document parse, medians of whole processes: time %.2f, cpu %.2f\n",
                process_median[1] / process_median[0], cpu_median[1] / cpu_median[0]);
    return 0;
}
