// The server's store compared with the records written into the accounts'
// files: each record must be stored at least once; a batch whose answer was
// lost after the server had stored it is sent again, so some are stored
// twice.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qbt::bench {

// How often each value occurs in `text` right after `prefix`, the value
// ending before the first `end` character (e.g. prefix "\"id\":\"", end '"').
std::map<std::string, int> count_values(std::string_view text, std::string_view prefix, char end);

// One kind of record: how many were written, how many of them the store
// holds at least once, never, and the copies beyond the first.
struct StoreTally {
    std::size_t written = 0;
    std::size_t stored = 0;
    std::vector<std::string> never_stored;
    std::size_t records_stored_twice_or_more = 0;
    std::size_t extra_copies = 0;
};

StoreTally tally(const std::vector<std::string>& written, const std::map<std::string, int>& stored);

}  // namespace qbt::bench
