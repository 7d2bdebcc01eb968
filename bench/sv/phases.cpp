// sv-bench-phases FILE [ROUNDS]: times, in one process, the steps that
// sv-dump --count takes on FILE: reading it (the size limit and UTF-8 check
// included), parsing it into its own buffer, walking the tree, freeing it.
// The read is also timed alone, on a fresh buffer, to show the check's part.
// Prints the median of ROUNDS rounds (default 5) in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/files.hpp"
#include "sv/dump.hpp"
#include "sv/parser.hpp"
#include "sv/saved_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point& start) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sv-bench-phases FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
    std::vector<double> read, read_checked, parse, walk, release;
    std::size_t values = 0;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point t = Clock::now();
        {
            auto alone = qbt::platform::read_file(argv[1], qbt::sv::kMaxSavedFileSize + 1);
            read.push_back(ms_since(t));
        }
        t = Clock::now();
        auto content = qbt::sv::read_saved_bytes(argv[1]);
        if (!content.ok()) return 2;
        read_checked.push_back(ms_since(t));
        auto parsed = std::make_unique<qbt::sv::SvParseResult>(qbt::sv::parse_saved_variables(std::move(*content)));
        if (!parsed->ok()) return 1;
        parse.push_back(ms_since(t));
        values = qbt::sv::count_values(parsed->globals());
        walk.push_back(ms_since(t));
        parsed.reset();
        release.push_back(ms_since(t));
    }
    std::printf("median of %d rounds, ms: read %.1f | read and check %.1f, parse %.1f, walk %.1f, free %.1f"
                " (%zu values)\n",
                rounds, median(read), median(read_checked), median(parse), median(walk), median(release), values);
    return 0;
}
