// The CPU time the walk bodies' numbers take to write: the program's JSON
// number form (json::append_double) against std::to_chars alone, the
// shortest text that reads back, on the same numbers. A yardstick for the
// walk bodies' cost, which is mostly their ten numbers a walk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace qbt::bench {

struct NumberTextTimes {
    std::size_t numbers = 0;
    double append_double_seconds = 0;
    double to_chars_seconds = 0;
};

// The ten floating-point numbers of each walk that the files would send,
// written each way; median of `rounds`.
NumberTextTimes time_number_text(const std::vector<std::filesystem::path>& files, int rounds);

}  // namespace qbt::bench
