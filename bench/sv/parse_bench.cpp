// In-process parse speed on generated files of the addon's shape, without
// reading from disk; the whole-process figures come from run.sh. BM_Parse
// reads text that stays the caller's; BM_ParseOwned hands the parser a fresh
// copy in its own buffer each time, as reading a file does, and the tree is
// built in it (the copy is not timed); BM_ParseContent does the same with
// the UTF-8 check made in the parse, as the companion reads a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/byte_buffer.hpp"
#include "sv/parser.hpp"
#include "sv/saved_files.hpp"

namespace {

// The file sv-bench-gen writes for `bytes`, read back.
std::string generated(std::size_t bytes) {
    const std::string path = "/tmp/sv-parse-bench-" + std::to_string(bytes) + ".lua";
    const std::string command = std::string(SV_BENCH_GEN) + " " + std::to_string(bytes) + " 42 " + path;
    if (std::system(command.c_str()) != 0) std::abort();
    auto content = qbt::sv::read_saved_bytes(path);
    std::remove(path.c_str());
    if (!content.ok()) std::abort();
    return std::string(content->view());
}

void BM_Parse(benchmark::State& state) {
    const std::string input = generated(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        qbt::sv::SvParseResult r = qbt::sv::parse_saved_variables(input);
        if (!r.ok()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Parse)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_ParseOwned(benchmark::State& state) {
    const std::string input = generated(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        qbt::ByteBuffer copy(input.size());
        std::memcpy(copy.data(), input.data(), input.size());
        copy.set_size(input.size());
        state.ResumeTiming();
        qbt::sv::SvParseResult r = qbt::sv::parse_saved_variables(std::move(copy));
        if (!r.ok()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ParseOwned)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_ParseContent(benchmark::State& state) {
    const std::string input = generated(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        qbt::ByteBuffer copy(input.size());
        std::memcpy(copy.data(), input.data(), input.size());
        copy.set_size(input.size());
        state.ResumeTiming();
        qbt::sv::SvParseResult r = qbt::sv::parse_saved_content(std::move(copy));
        if (!r.ok()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ParseContent)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
