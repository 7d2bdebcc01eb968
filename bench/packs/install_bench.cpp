// The whole pack install as people run it, against the same work done by
// standard tools; every measurement is a process of its own, the
// contenders take turns (their order rotates each round), and medians are
// compared:
//
//   pack_install_bench [--rounds N] [--sizes BYTES,BYTES...] [--companion LABEL=PATH]...
//                      [--server PATH] [--cert-dir DIR] [--curl PATH] [--work DIR]
//   pack_install_bench --parse FILE   (one RapidJSON Document parse of FILE)
//
// For each size, a generated pack served by qbt-sync-server; in each round:
//   - each companion: PATH --wow-dir GAME --server URL --download-packs,
//     into a fresh game folder with a fresh state folder (an install);
//   - curl fetching the pack to a file, then --parse of that file;
//   - curl alone (the bare transfer).
// Then the 304 round: each companion run again over the folders it
// installed into (its request carries the recorded tag), against curl
// sending the same If-None-Match. The companions are test builds that trust
// the build's test CA (--cert-dir, by default this build's test-ca); the
// server is given that CA's certificate and curl trusts that CA.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <rapidjson/document.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "measured_process.hpp"
#include "pack_generator.hpp"

namespace {

using qbt::bench::fail;
using qbt::bench::Measured;
using qbt::bench::run_measured;
namespace fs = std::filesystem;

struct Options {
    int rounds = 7;
    std::vector<std::size_t> sizes = {16u << 20, 4u << 20};
    std::vector<std::pair<std::string, std::string>> companions;  // label, path
    std::string server = QBT_SYNC_SERVER;
    std::string cert_dir = QBT_TEST_CA_DIR;
    std::string curl = "curl";
    std::string work;
};

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int parse_file(const char* path) {
    std::string text = read_whole(path);
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    return document.HasParseError() ? 2 : 0;
}

std::string load_average() {
    std::string text = read_whole("/proc/loadavg");
    std::size_t third = 0;
    for (int spaces = 0; spaces < 3 && third != std::string::npos; ++spaces) third = text.find(' ', third + 1);
    return "load average " + text.substr(0, third);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mib(double bytes) { return bytes / (1 << 20); }

// What one kind of run gave over all rounds.
struct Samples {
    std::vector<double> wall, cpu, user, system;
    long peak_kib = 0;

    void add(const Measured& m) {
        wall.push_back(m.wall_ms);
        cpu.push_back(m.cpu_ms());
        user.push_back(m.user_ms);
        system.push_back(m.system_ms);
        peak_kib = std::max(peak_kib, m.peak_kib);
    }
    void add_pair(const Measured& a, const Measured& b) {
        wall.push_back(a.wall_ms + b.wall_ms);
        cpu.push_back(a.cpu_ms() + b.cpu_ms());
        user.push_back(a.user_ms + b.user_ms);
        system.push_back(a.system_ms + b.system_ms);
        peak_kib = std::max({peak_kib, a.peak_kib, b.peak_kib});
    }
};

// One line of medians; the peak also as a multiple of the pack when the
// pack's size is given.
void print_row(const std::string& label, const Samples& s, double pack_bytes = 0) {
    double peak = static_cast<double>(s.peak_kib) * 1024;
    std::printf("  %-28s wall %7.1f ms  cpu %7.1f ms (user %6.1f, sys %6.1f)  peak %6.1f MiB", label.c_str(),
                median(s.wall), median(s.cpu), median(s.user), median(s.system), mib(peak));
    if (pack_bytes > 0) std::printf(" = %.2fx pack", peak / pack_bytes);
    std::printf("\n");
}

class Bench {
public:
    explicit Bench(Options options) : o_(std::move(options)) {}

    void run_size(std::size_t size);

private:
    // A game folder with the addon present, and its own home and state folder.
    struct Game {
        fs::path root;
        fs::path game() const { return root / "_forever_"; }
        std::vector<std::string> env() const {
            return {"HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
                    "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"), "LANG=C"};
        }
    };
    Game fresh_game(const std::string& name) {
        Game g{fs::path(o_.work) / name};
        fs::remove_all(g.root);
        fs::create_directories(g.game() / "WTF");
        fs::create_directories(g.game() / "Interface" / "AddOns" / "Quorbit");
        std::ofstream(g.game() / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc");
        fs::create_directories(g.root / "home");
        return g;
    }

    Measured companion(const std::string& path, const Game& g, const std::string& base) {
        return run_measured({path, "--wow-dir", g.game().string(), "--server", base + "/", "--download-packs"},
                            g.env());
    }
    std::vector<std::string> curl_args(const std::string& url, const std::string& out) {
        return {o_.curl, "-q", "-s", "-S", "--fail", "--http1.1", "--cacert", o_.cert_dir + "/ca.pem", "-o", out,
                url};
    }
    std::vector<std::string> tool_env() {
        return {"HOME=" + o_.work, "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    }

    Options o_;
};

// Resident size of this process (VmRSS of /proc/self/status), in bytes.
double own_resident_bytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) * 1024;
    return 0;
}

// A child started from this process reports as its peak at least this
// process's own peak when it started (Linux carries it over the exec), so
// the pack is not kept here, freed memory goes back to the system and the
// peak starts again from the resident size now.
void forget_own_peak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void Bench::run_size(std::size_t size) {
    fs::path pack_file = fs::path(o_.work) / "pack.json";
    std::size_t pack_size = 0;
    {
        std::string pack = qbt::bench::generate_pack(size);
        std::ofstream(pack_file, std::ios::binary) << pack;
        pack_size = pack.size();
    }
    forget_own_peak();
    fs::path log_file = fs::path(o_.work) / "server.log";
    fs::remove(log_file);
    qbt::bench::SyncServerProcess server(o_.server, pack_file.string(), o_.cert_dir, log_file.string());
    std::string base = server.base_url();
    std::string url = base + "/v1/packs/Quorbit_Shared";
    fs::path body_file = fs::path(o_.work) / "body.json";
    const double pack_bytes = static_cast<double>(pack_size);

    std::printf("\npack %zu bytes (%.2f MiB), %d rounds; %s\n", pack_size, mib(pack_bytes), o_.rounds,
                load_average().c_str());
    std::printf("(a child's peak shows as at least this process's own size, %.1f MiB)\n",
                mib(own_resident_bytes()));

    const std::size_t n = o_.companions.size();
    std::vector<Samples> installs(n);
    Samples fetch_and_parse, fetch_only;
    // Contenders: the companions, then curl + parse, then curl alone.
    const std::size_t contenders = n + 2;
    for (int round = 0; round < o_.rounds; ++round) {
        for (std::size_t turn = 0; turn < contenders; ++turn) {
            std::size_t c = (turn + static_cast<std::size_t>(round)) % contenders;
            if (c < n) {
                Game g = fresh_game("install");
                Measured m = companion(o_.companions[c].second, g, base);
                if (m.exit_code != 0 || m.out.find("installed Quorbit_Shared") == std::string::npos)
                    fail(o_.companions[c].first + " did not install the pack: " + m.out);
                installs[c].add(m);
                fs::remove_all(g.root);
            } else {
                fs::remove(body_file);
                Measured fetched = run_measured(curl_args(url, body_file.string()), tool_env());
                if (fetched.exit_code != 0 || fs::file_size(body_file) != pack_size) fail("curl did not fetch the pack");
                if (c == n) {
                    Measured parsed = run_measured({"/proc/self/exe", "--parse", body_file.string()}, tool_env());
                    if (parsed.exit_code != 0) fail("the Document parse failed");
                    fetch_and_parse.add_pair(fetched, parsed);
                } else {
                    fetch_only.add(fetched);
                }
            }
        }
    }
    std::printf("install, medians:\n");
    for (std::size_t c = 0; c < n; ++c) print_row(o_.companions[c].first + " --download-packs", installs[c], pack_bytes);
    print_row("curl + Document parse", fetch_and_parse, pack_bytes);
    print_row("curl alone", fetch_only, pack_bytes);
    for (std::size_t c = 0; c < n; ++c) {
        std::printf("  %s: wall %.2fx, cpu %.2fx curl + parse; wall %.2fx, cpu %.2fx curl alone; peak %.2fx pack\n",
                    o_.companions[c].first.c_str(), median(installs[c].wall) / median(fetch_and_parse.wall),
                    median(installs[c].cpu) / median(fetch_and_parse.cpu),
                    median(installs[c].wall) / median(fetch_only.wall),
                    median(installs[c].cpu) / median(fetch_only.cpu),
                    static_cast<double>(installs[c].peak_kib) * 1024 / pack_bytes);
    }

    // The 304 round: each companion over folders it installed into.
    std::vector<Game> installed;
    for (std::size_t c = 0; c < n; ++c) {
        installed.push_back(fresh_game("unchanged-" + std::to_string(c)));
        Measured m = companion(o_.companions[c].second, installed.back(), base);
        if (m.exit_code != 0 || m.out.find("installed Quorbit_Shared") == std::string::npos)
            fail(o_.companions[c].first + " did not install the pack: " + m.out);
    }
    std::vector<std::string> tag_args = curl_args(url, "/dev/null");
    tag_args.insert(tag_args.end() - 1, {"-w", "%header{etag}"});
    std::string tag = run_measured(tag_args, tool_env()).out;
    if (tag.empty()) fail("the server sent no ETag");
    std::vector<std::string> conditional = curl_args(url, "/dev/null");
    conditional.insert(conditional.end() - 1, {"-H", "If-None-Match: " + tag, "-w", "%{http_code}"});

    std::size_t answered_before = qbt::bench::count_answers(log_file.string(), 304);
    std::vector<Samples> unchanged(n);
    Samples curl_unchanged;
    for (int round = 0; round < o_.rounds; ++round) {
        for (std::size_t turn = 0; turn < n + 1; ++turn) {
            std::size_t c = (turn + static_cast<std::size_t>(round)) % (n + 1);
            if (c < n) {
                Measured m = companion(o_.companions[c].second, installed[c], base);
                if (m.exit_code != 0 || m.out.find("installed") != std::string::npos)
                    fail(o_.companions[c].first + " did not settle for its installed pack: " + m.out);
                unchanged[c].add(m);
            } else {
                Measured m = run_measured(conditional, tool_env());
                if (m.exit_code != 0 || m.out != "304") fail("curl's conditional request got " + m.out);
                curl_unchanged.add(m);
            }
        }
    }
    std::size_t answered = qbt::bench::count_answers(log_file.string(), 304) - answered_before;
    if (answered != static_cast<std::size_t>(o_.rounds) * (n + 1))
        fail("the server answered " + std::to_string(answered) + " requests with 304, not " +
             std::to_string(static_cast<std::size_t>(o_.rounds) * (n + 1)));
    std::printf("304 round (the recorded tag sent again), medians:\n");
    for (std::size_t c = 0; c < n; ++c) print_row(o_.companions[c].first + " --download-packs", unchanged[c]);
    print_row("curl -H If-None-Match", curl_unchanged);
    for (std::size_t c = 0; c < n; ++c) {
        std::printf("  %s: cpu %.2fx curl, wall %.2fx curl\n", o_.companions[c].first.c_str(),
                    median(unchanged[c].cpu) / median(curl_unchanged.cpu),
                    median(unchanged[c].wall) / median(curl_unchanged.wall));
    }
    for (const Game& g : installed) fs::remove_all(g.root);
    fs::remove(body_file);
    fs::remove(pack_file);
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 == argc) fail("missing value for " + option);
        std::string value = argv[++i];
        if (option == "--rounds") {
            o.rounds = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--sizes") {
            o.sizes.clear();
            for (std::size_t at = 0; at <= value.size();) {
                std::size_t comma = std::min(value.find(',', at), value.size());
                o.sizes.push_back(std::strtoull(value.substr(at, comma - at).c_str(), nullptr, 10));
                at = comma + 1;
            }
        } else if (option == "--companion") {
            std::size_t equals = value.find('=');
            if (equals == std::string::npos) fail("--companion takes LABEL=PATH");
            o.companions.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (option == "--server") {
            o.server = value;
        } else if (option == "--cert-dir") {
            o.cert_dir = value;
        } else if (option == "--curl") {
            o.curl = value;
        } else if (option == "--work") {
            o.work = value;
        } else {
            fail("unknown option " + option);
        }
    }
    if (o.companions.empty()) o.companions.emplace_back("qbt-companion-testca", QBT_COMPANION_TESTCA);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--parse") == 0) return parse_file(argv[2]);
    Options options = parse_options(argc, argv);
    bool own_work = options.work.empty();
    if (own_work) options.work = (fs::temp_directory_path() / ("qbt-install-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(options.work);

    std::printf("whole processes, contenders taking turns; %s\n", load_average().c_str());
    for (const auto& [label, path] : options.companions) std::printf("  %s: %s\n", label.c_str(), path.c_str());
    Bench bench(options);
    for (std::size_t size : options.sizes) bench.run_size(size);
    std::printf("\n%s\n", load_average().c_str());
    if (own_work) fs::remove_all(options.work);
    return 0;
}
