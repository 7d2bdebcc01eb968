// Helper for the atomic-file test: writes <content> to <destination> with
// write_atomic(). Exits with 0, or prints the error and exits with 1. The
// test runs it as a user without privileges, whom permissions do stop.
#include <cstdio>

#include "state/atomic_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: atomic_writer <destination> <content>\n");
        return 2;
    }
    auto status = qbt::state::write_atomic(argv[1], argv[2]);
    if (!status.ok()) {
        std::fprintf(stderr, "%s\n", status.error().one_line().c_str());
        return 1;
    }
    return 0;
}
