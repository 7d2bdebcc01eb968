// The pack step's local work (read and check the pack, convert it and write
// Shared.lua and the .toc through atomic replacements into a folder of
// their own) on a generated 16 MiB pack, against a plain RapidJSON Document
// parse of the same file. Each measurement is a whole process of its own,
// so first touches of fresh memory count as they do in the program, and its
// peak resident size is the whole process's; the kinds alternate. With
// --baseline, a second build of this benchmark (an older commit, say) runs
// its own pack child in turn with this one's.
//
//   pack_step_bench [--rounds N] [--size BYTES] [--keep FILE] [--baseline PROGRAM] [--folder DIR]
//
// The pack and the files written go into a fresh folder inside DIR (/tmp
// unless given); a tmpfs there (/dev/shm) leaves out the disk's flushes.
//   pack_step_bench --child document FILE          (one measured process)
//   pack_step_bench --child pack FILE FOLDER       (one measured process)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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
#include "state/atomic_file.hpp"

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

// Shared.lua streamed into an atomic replacement, as the pack step writes it.
class SharedLuaFile : public qbt::packs::LuaTextSink {
public:
    explicit SharedLuaFile(std::filesystem::path destination) : destination_(std::move(destination)) {}
    qbt::Status write(std::string_view bytes) override {
        if (!file_) {
            auto file = qbt::state::AtomicFileWriter::create(destination_, qbt::platform::Privacy::ordinary);
            if (!file.ok()) return std::move(file).error();
            file_.emplace(std::move(file).value());
        }
        bytes_ += bytes.size();
        return file_->append(bytes);
    }
    qbt::Status commit() { return file_ ? file_->commit() : qbt::Status(qbt::Error("nothing written")); }
    std::size_t bytes() const { return bytes_; }

private:
    std::filesystem::path destination_;
    std::optional<qbt::state::AtomicFileWriter> file_;
    std::size_t bytes_ = 0;
};

// Writes Shared.lua and the .toc into `folder`; the size of Shared.lua, or 0.
std::size_t write_shared_files(const std::filesystem::path& folder, const qbt::packs::PackContents& pack) {
    using namespace qbt::packs;
    SharedLuaFile lua(folder / kSharedLuaName);
    auto written = write_shared_lua(lua, kSharedPackName, pack.version, pack.source, pack.value());
    if (written.ok()) written = lua.commit();
    if (written.ok()) written = qbt::state::write_atomic(folder / "Quorbit_Shared.toc", build_shared_toc(pack.version));
    if (!written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().one_line().c_str());
        return 0;
    }
    return lua.bytes();
}

// One measured process: prints "<work ms> <details>" on standard output.
int run_child(const std::string& mode, const char* path, const char* folder) {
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
    std::size_t lua_bytes = write_shared_files(folder, *pack);
    if (lua_bytes == 0) return 2;
    double total_ms = ms_since(start);
    std::printf("%.1f read %.1f ms, convert and write %.1f ms; %zu values kept; Shared.lua %zu bytes\n", total_ms,
                read_ms, total_ms - read_ms, pack->document.node_count(), lua_bytes);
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

// Runs `program --child mode file [folder]` and measures it.
Sample run_measured(const std::string& program, const std::string& mode, const std::string& file,
                    const std::string& folder) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> words = {program, "--child", mode, file};
    if (mode == "pack") words.push_back(folder);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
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
        std::fprintf(stderr, "the %s child of %s failed\n", mode.c_str(), program.c_str());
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

struct Contender {
    std::string label;
    std::string program;
    std::string mode;
    std::vector<Sample> samples;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0)
        return run_child(argv[2], argv[3], argc >= 5 ? argv[4] : "");

    int rounds = 5;
    std::size_t size = 16u << 20;
    std::string keep;
    std::string baseline;
    std::string folder = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0) size = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
        else if (std::strcmp(argv[i], "--baseline") == 0) baseline = argv[i + 1];
        else if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
    }

    std::string pack = qbt::bench::generate_pack(size);
    if (pack.size() > size) {
        std::fprintf(stderr, "generated %zu bytes, more than %zu\n", pack.size(), size);
        return 1;
    }
    const std::string scratch = folder + "/qbt-pack-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(scratch + "/addon");
    std::string file = keep.empty() ? scratch + "/pack.json" : keep;
    std::ofstream(file, std::ios::binary) << pack;
    std::printf("pack: %zu bytes (%.2f MiB), %d rounds, each a whole process, files in %s\n", pack.size(),
                static_cast<double>(pack.size()) / (1 << 20), rounds, folder.c_str());

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<Contender> contenders = {{"RapidJSON Document parse", self, "document", {}},
                                         {"pack step, local work", self, "pack", {}}};
    if (!baseline.empty()) contenders.push_back({"baseline pack step", baseline, "pack", {}});
    for (int round = 0; round < rounds; ++round)
        for (Contender& c : contenders) c.samples.push_back(run_measured(c.program, c.mode, file, scratch + "/addon"));
    std::filesystem::remove_all(scratch);

    std::vector<double> process_median, cpu_median;
    for (const Contender& c : contenders) {
        std::vector<double> process, cpu, work;
        long peak = 0;
        for (const auto& s : c.samples) {
            process.push_back(s.process_ms);
            cpu.push_back(s.cpu_ms);
            work.push_back(s.work_ms);
            peak = std::max(peak, s.peak_kib);
        }
        process_median.push_back(median(process));
        cpu_median.push_back(median(cpu));
        double peak_mib = static_cast<double>(peak) / 1024;
        std::printf("%-25s process %6.1f ms (min %6.1f), cpu %6.1f ms, work %6.1f ms, peak %5.1f MiB = %.2fx pack\n",
                    c.label.c_str(), process_median.back(), *std::min_element(process.begin(), process.end()),
                    cpu_median.back(), median(work), peak_mib, peak_mib * (1 << 20) / static_cast<double>(pack.size()));
        std::printf("%-25s %s\n", "", c.samples.back().details.c_str());
    }
    for (std::size_t k = 1; k < contenders.size(); ++k)
        std::printf("%s / Document parse, medians of whole processes: time %.2f, cpu %.2f\n",
                    contenders[k].label.c_str(), process_median[k] / process_median[0], cpu_median[k] / cpu_median[0]);
    return 0;
}
