#include "fault_plan.hpp"

namespace qbt::bench {

std::vector<std::string> faults_of_hour(int hour) {
    static const std::vector<std::vector<std::string>> cycle = {
        {},
        {"--status", "walks#3=503"},
        // Stored, then the connection closes before the answer: the batch is
        // sent again after the pause, and stored twice.
        {"--drop", "timings#2=head"},
        // A real one-second wait before the answer's head.
        {"--stall-head", "packs#1=1"},
        {"--status", "packs#1=502"},
        {"--drop", "walks#2=body", "--drop", "notes#3=head", "--status", "timings#4=500"},
    };
    return cycle[static_cast<std::size_t>(hour) % cycle.size()];
}

std::string describe_faults(const std::vector<std::string>& options) {
    if (options.empty()) return "none";
    std::string text;
    for (const std::string& word : options) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace qbt::bench
