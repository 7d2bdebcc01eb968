/*
 * Finds values by plain text search, without parsing the JSON, then looks up each written value in
 * the resulting counts. Both sides must therefore spell a value alike, character for character.
 */
#include "stored_records.hpp"

namespace qbt::bench {

std::map<std::string, int> count_values(std::string_view text, std::string_view prefix, char end) {
    std::map<std::string, int> counts;
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at)) {
        at += prefix.size();
        const std::size_t stop = text.find(end, at);
        // A value cut off by the end of the text is not counted.
        if (stop == std::string_view::npos) break;
        ++counts[std::string(text.substr(at, stop - at))];
        at = stop;
    }
    return counts;
}

StoreTally tally(const std::vector<std::string>& written, const std::map<std::string, int>& stored) {
    StoreTally t;
    t.written = written.size();
    for (const std::string& value : written) {
        auto it = stored.find(value);
        if (it == stored.end()) {
            t.never_stored.push_back(value);
            continue;
        }
        ++t.stored;
        if (it->second > 1) {
            ++t.records_stored_twice_or_more;
            // A value found three times adds two extra copies.
            t.extra_copies += static_cast<std::size_t>(it->second - 1);
        }
    }
    return t;
}

}  // namespace qbt::bench
