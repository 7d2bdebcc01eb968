/*
 * Reads the process's own state from Linux's /proc: descriptors by listing a directory with one
 * entry for each, threads by parsing a line of text. Nothing is cached, so each call takes a fresh
 * snapshot.
 */
#include "process_counts.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace qbt::bench {

Result<int> open_descriptors() {
    std::error_code ec;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        ++count;
    // A failed step also ends the loop, so only ec tells a broken listing from a finished one.
    if (ec) return Error("cannot list /proc/self/fd: " + ec.message());
    // The listing's own descriptor is among the entries.
    return count - 1;
}

std::vector<std::string> descriptor_targets() {
    std::vector<std::string> targets;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), link_ec);
        // A link that cannot be read keeps its entry, with ? as the target.
        targets.push_back(it->path().filename().string() + " -> " + (link_ec ? "?" : target.string()));
    }
    return targets;
}

Result<int> thread_count() {
    std::ifstream in("/proc/self/status");
    const std::string name = "Threads:";
    // rfind at position 0 tests only the line's start; strtol then skips the white space before
    // the number.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0) return static_cast<int>(std::strtol(line.c_str() + name.size(), nullptr, 10));
    return Error("no Threads: in /proc/self/status");
}

}  // namespace qbt::bench
