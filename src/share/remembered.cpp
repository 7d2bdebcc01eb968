/*
 * Ages out remembered keys in place by the record's own stamp, not by sending time.
 */
#include "share/remembered.hpp"

namespace qbt::share {

void prune_remembered(Remembered& remembered, std::int64_t now, std::int64_t age_limit) {
    const std::int64_t oldest = now - age_limit;
    std::erase_if(remembered, [oldest](const auto& entry) { return entry.second < oldest; });
}

}  // namespace qbt::share
