// The accounts' SavedVariables files during the soak: written once, then
// now and then one of them gains new records, as the game does when a
// player logs out. Every record carries a unique value (a walk's map, a
// sighting's route, a flight's hop, a note's id) by which the server's
// store is searched afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "share/account_records.hpp"

namespace qbt::bench {

// The unique values of every record written, by kind, as the uploads' JSON
// writes them.
struct WrittenRecords {
    std::vector<std::string> walk_maps;
    std::vector<std::string> sighting_routes;
    std::vector<std::string> flight_hops;
    std::vector<std::string> note_ids;
};

class AccountChanges {
public:
    // `accounts` folders under `game_dir`/WTF/Account, each with an empty
    // QuorbitDB written at once.
    AccountChanges(std::filesystem::path game_dir, int accounts, std::chrono::system_clock::time_point now);

    // Adds two walks, a sighting, a flight time and a note stamped `now` to
    // the next account in turn, rewrites its file and sets its last write to
    // `now` minus 10 seconds (old enough to be read).
    void add_records(std::chrono::system_clock::time_point now);

    const WrittenRecords& written() const { return written_; }

private:
    void write(std::size_t account, std::chrono::system_clock::time_point now);

    std::filesystem::path game_dir_;
    std::vector<testing::AccountRecords> records_;
    std::size_t next_account_ = 0;
    int serial_ = 0;
    WrittenRecords written_;
};

}  // namespace qbt::bench
