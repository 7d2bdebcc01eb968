// The text of one account's SavedVariables file for the share benchmarks,
// laid out as the game writes it: `["key"] = value,` lines indented with
// tabs, list items followed by `-- [n]`, numbers with 14 significant digits.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace qbt::bench {

class AccountText {
public:
    // Records are numbered across all accounts (0 .. total - 1) and stamped
    // by their number, the highest number latest, all before `now`.
    AccountText(long long now, unsigned long long seed, long long total_walks, long long total_sightings,
                long long total_flights, long long total_notes);

    // Whether every record number gets a time stamp of its own inside its
    // send window, with room for a run of ten minutes after `now`.
    bool stamps_fit() const;

    void add_walk(long long number);
    void add_sighting(long long number);
    void add_flight(long long number);
    void add_note(long long number);
    // Adds a walk stamped over 100 days before `now`, read but never sent,
    // unless the file would then exceed `limit` bytes.
    bool add_old_walk_within(long long number, std::size_t limit);

    // The size of the file as finish() would write it now.
    std::size_t size() const;
    std::string finish() const;

private:
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    long long integer(long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng_); }
    // A walk item up to its closing brace; the brace and its `-- [n]` are
    // written by finish(), once the list's order is known.
    std::string walk_item(long long at);
    void count_walk(const std::string& item, int sign);

    long long now_;
    unsigned long long seed_;
    std::mt19937_64 rng_;
    long long walk_step_, sighting_step_, flight_step_, note_step_;
    long long total_walks_, total_sightings_, total_flights_, total_notes_;
    // Walks too old to send come first in the list, as the addon appends.
    std::vector<std::string> old_walks_, walks_;
    // The walks with their closing lines, which take the same bytes in
    // whatever order the items come.
    std::size_t walk_bytes_ = 0;
    // Departures come in no particular order, as a hash table gives them;
    // finish() shuffles them.
    std::vector<std::string> departures_;
    std::size_t departure_bytes_ = 0;
    std::string flights_, notes_;
    long long flight_items_ = 0, note_items_ = 0;
};

}  // namespace qbt::bench
