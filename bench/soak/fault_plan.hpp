// The reference server's faults for each simulated hour of the soak: the
// options it is restarted with, cycling through a fixed list.
#pragma once

#include <string>
#include <vector>

namespace qbt::bench {

// The fault options of hour `hour` (0 first): one of six sets in turn,
// the first of them none. Request numbers count from the server's restart.
std::vector<std::string> faults_of_hour(int hour);

// The options joined by blanks, "none" when there are none.
std::string describe_faults(const std::vector<std::string>& options);

}  // namespace qbt::bench
