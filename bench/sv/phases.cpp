// sv-bench-phases FILE [ROUNDS]: times, in one process, the steps that
// sv-dump --count takes on FILE: reading it, parsing it into its own buffer
// with the UTF-8 check made in the same pass, walking the tree, freeing it.
// For comparison it also times, each on a fresh read of the file, the UTF-8
// check alone and the parse without the check. Prints the median of ROUNDS
// rounds (default 5) in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/files.hpp"
#include "sv/content_check.hpp"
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

qbt::ByteBuffer read(const char* path) {
    auto content = qbt::platform::read_file(path, qbt::sv::kMaxSavedFileSize + 1);
    if (!content.ok() || content->size() > qbt::sv::kMaxSavedFileSize) std::exit(2);
    return std::move(*content);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sv-bench-phases FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
    std::vector<double> read_ms, parse_checked, walk, release, check_alone, parse_alone;
    std::size_t values = 0;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point t = Clock::now();
        {
            qbt::ByteBuffer content = read(argv[1]);
            ms_since(t);
            if (qbt::sv::check_utf8(content)) return 1;
            check_alone.push_back(ms_since(t));
        }
        {
            qbt::ByteBuffer content = read(argv[1]);
            t = Clock::now();
            auto parsed = qbt::sv::parse_saved_variables(std::move(content));
            parse_alone.push_back(ms_since(t));
            if (!parsed.ok()) return 1;
        }
        t = Clock::now();
        qbt::ByteBuffer content = read(argv[1]);
        read_ms.push_back(ms_since(t));
        auto parsed = std::make_unique<qbt::sv::SvParseResult>(qbt::sv::parse_saved_content(std::move(content)));
        if (!parsed->ok()) return 1;
        parse_checked.push_back(ms_since(t));
        values = qbt::sv::count_values(parsed->globals());
        walk.push_back(ms_since(t));
        parsed.reset();
        release.push_back(ms_since(t));
    }
    std::printf("median of %d rounds, ms: read %.1f, parse with the UTF-8 check %.1f, walk %.1f, free %.1f"
                " (%zu values); alone: UTF-8 check %.1f, parse %.1f\n",
                rounds, median(read_ms), median(parse_checked), median(walk), median(release), values,
                median(check_alone), median(parse_alone));
    return 0;
}
