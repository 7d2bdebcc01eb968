// What the benchmarking process uses, as the system and the allocator see
// it: resident memory now and at its peak, CPU time, the heap's bytes in use,
// and the machine's load, for the figures the benchmarks print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace qbt::bench {

// VmRSS / VmHWM of /proc/self/status, in bytes.
Result<std::int64_t> resident_bytes();
Result<std::int64_t> peak_resident_bytes();
// Starts the peak (VmHWM) again from the resident size now.
Status reset_peak_resident();

// Bytes the process has read with read() and the like (rchar of /proc/self/io).
Result<std::int64_t> bytes_read();

// User and system CPU time of the whole process, in seconds.
double cpu_seconds();
// Seconds on a clock that never goes back.
double wall_seconds();

// Bytes the allocator has handed out and not had back (mallinfo2: in-use
// chunks of the heaps and mmapped blocks).
std::int64_t heap_in_use();

// "load average 0.52 0.61 0.70" from /proc/loadavg.
std::string load_average();

// Ends the program with "benchmark failed: {message}" and status 1.
[[noreturn]] void fail(const std::string& message);

// The value that `value` holds, or the program ends with its error.
template <class T>
T need(Result<T> value) {
    if (!value.ok()) fail(value.error().one_line());
    return std::move(*value);
}
void need(Status status);

double median(std::vector<double> values);
double mib(std::int64_t bytes);

}  // namespace qbt::bench
