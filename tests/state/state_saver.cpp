// Helper for the crash-consistency test: saves generation_state(n) for
// n = <first generation>, <first generation> + 1, ... into <state folder>
// until it is killed. Exits with 1 when a save fails, and with 0 after ten
// seconds in case nobody kills it.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "state/state_file.hpp"
#include "test_states.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: state_saver <state folder> <first generation>\n");
        return 2;
    }
    const qbt::platform::Path state_dir = argv[1];
    std::int64_t generation = std::strtoll(argv[2], nullptr, 10);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        auto status = qbt::state::save_state(qbt::state::generation_state(generation), state_dir);
        if (!status.ok()) {
            std::fprintf(stderr, "%s\n", status.error().one_line().c_str());
            return 1;
        }
        ++generation;
    }
    return 0;
}
