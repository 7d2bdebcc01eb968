/*
 * Times the program's own number writing against bare std::to_chars, on the numbers of the walks
 * selected from the given files. Both loops write the same list into the same string in each
 * round, and taking medians keeps a single odd round from deciding the result.
 */
#include "number_text.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "base/json_text.hpp"
#include "file_in_memory.hpp"
#include "process_usage.hpp"
#include "share/walk_upload.hpp"

namespace qbt::bench {

NumberTextTimes time_number_text(const std::vector<std::filesystem::path>& files, int rounds) {
    std::vector<double> numbers;
    for (const std::filesystem::path& path : files) {
        sv::SavedFile file = read_account_file(path);
        // The empty last argument means that no walk counts as remembered yet.
        for (sv::SvValue item : share::select_walks(sv::saved_table(file), file.now, {})) {
            auto w = share::read_walk(item);
            if (!w) continue;
            for (double n : {w->sx, w->sy, w->gx, w->gy, w->plan_seconds, w->predicted, w->seconds, w->moving,
                             w->speed, w->mounted})
                numbers.push_back(n);
        }
    }
    std::vector<double> ours, floor;
    std::string out;
    // Reserved before the clock starts, so that growing the string does not weigh on the first
    // loop timed.
    out.reserve(numbers.size() * 24);
    for (int r = 0; r < rounds; ++r) {
        out.clear();
        double start = cpu_seconds();
        for (double n : numbers) {
            json::append_double(out, n);
            out += ',';
        }
        ours.push_back(cpu_seconds() - start);
        out.clear();
        start = cpu_seconds();
        for (double n : numbers) {
            char text[32];
            auto [end, ec] = std::to_chars(text, text + sizeof text, n);
            // On an error the range is empty and only the comma is written.
            out.append(text, ec == std::errc() ? end : text);
            out += ',';
        }
        floor.push_back(cpu_seconds() - start);
    }
    return {numbers.size(), median(ours), median(floor)};
}

}  // namespace qbt::bench
