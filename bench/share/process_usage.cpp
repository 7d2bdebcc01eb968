/*
 * Takes this process's own figures from /proc, the POSIX clocks and glibc's allocator, and turns
 * them into bytes and seconds. No reading is kept between calls, so a cost is the difference of
 * two readings that the caller takes. The /proc numbers share one line scanner and come back as an
 * Error when their line is not found; need() and fail() turn such an error into the end of the
 * program.
 */
#include "process_usage.hpp"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qbt::bench {
namespace {

// The number after `name` in a "name value" line of a /proc file.
Result<std::int64_t> proc_number(const char* file, const std::string& name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // `name` has to include the colon, since the number is parsed from right behind it:
        // "VmRSS:   2048 kB" gives 2048, as strtoll skips the blanks and stops at the unit.
        if (line.rfind(name, 0) != 0) continue;
        return std::int64_t{std::strtoll(line.c_str() + name.size(), nullptr, 10)};
    }
    return Error(std::string("no ") + name + " in " + file);
}

double seconds_of(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

Result<std::int64_t> resident_bytes() {
    QBT_TRY_ASSIGN(std::int64_t kib, proc_number("/proc/self/status", "VmRSS:"));
    return kib * 1024;
}

Result<std::int64_t> peak_resident_bytes() {
    QBT_TRY_ASSIGN(std::int64_t kib, proc_number("/proc/self/status", "VmHWM:"));
    return kib * 1024;
}

Status reset_peak_resident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // The text may still sit in the stream's buffer; only after the flush does a write the kernel
    // refused show in the test below, which also catches a failed open.
    out.flush();
    if (!out) return Error("cannot reset the peak resident size (/proc/self/clear_refs)");
    return success();
}

Result<std::int64_t> bytes_read() { return proc_number("/proc/self/io", "rchar:"); }

double cpu_seconds() { return seconds_of(CLOCK_PROCESS_CPUTIME_ID); }
double wall_seconds() { return seconds_of(CLOCK_MONOTONIC); }

std::int64_t heap_in_use() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load average " + one + " " + five + " " + fifteen;
}

void need(Status status) {
    if (!status.ok()) fail(status.error().one_line());
}

void fail(const std::string& message) {
    std::fprintf(stderr, "benchmark failed: %s\n", message.c_str());
    std::exit(1);
}

// Sorts its own copy, so the caller's samples stay in the order they were taken. For 1, 2, 4, 9,
// mid is 2 and the result is (2 + 4) / 2 = 3.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double mib(std::int64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace qbt::bench
