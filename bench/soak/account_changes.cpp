/*
 * Keeps each account's records in memory and mirrors them to disk: a write puts out the account's
 * whole file again, with everything it has gained so far. The constructor writes the files once
 * without records; after that each add_records serves one account, round robin, and logs the
 * values it used in written_, which spans the accounts.
 */
#include "account_changes.hpp"

#include "support/temp_dir.hpp"

namespace qbt::bench {

namespace {

using namespace std::chrono_literals;

std::filesystem::path file_of(const std::filesystem::path& game_dir, std::size_t account) {
    return game_dir / "WTF" / "Account" / ("ACCOUNT" + std::to_string(account)) / "SavedVariables" / "Quorbit.lua";
}

}  // namespace

AccountChanges::AccountChanges(std::filesystem::path game_dir, int accounts,
                               std::chrono::system_clock::time_point now)
    : game_dir_(std::move(game_dir)), records_(static_cast<std::size_t>(accounts)) {
    for (std::size_t a = 0; a < records_.size(); ++a) write(a, now);
}

// One serial runs through accounts and kinds, so no value repeats within a kind: the first call
// uses maps 1 and 2, then route 3, hop 1>3 and note soak3; the second starts at map 4.
void AccountChanges::add_records(std::chrono::system_clock::time_point now) {
    const std::int64_t at = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    testing::AccountRecords& r = records_[next_account_];
    for (int i = 0; i < 2; ++i) {
        // Maps 1..100000 are plausible: two new walks a change, so room for
        // fifty thousand changes.
        const int map = ++serial_;
        r.walks += testing::walk_item(at, map);
        written_.walk_maps.push_back(std::to_string(map));
    }
    const std::string id = std::to_string(++serial_);
    r.departures += testing::sighting_entry(id, "Soak", at);
    written_.sighting_routes.push_back(id);
    r.flights += testing::flight_item("1>" + id, at);
    written_.flight_hops.push_back("1>" + id);
    r.notes += testing::note_item("soak" + id, at);
    written_.note_ids.push_back("soak" + id);
    write(next_account_, now);
    // Needs at least one account, as their number is the divisor.
    next_account_ = (next_account_ + 1) % records_.size();
}

void AccountChanges::write(std::size_t account, std::chrono::system_clock::time_point now) {
    const std::filesystem::path file = file_of(game_dir_, account);
    testing::write_file(file, testing::quorbit_file(records_[account]));
    // Has to follow the write, which itself renews the file's time.
    testing::set_modified(file, now - 10s);
}

}  // namespace qbt::bench
