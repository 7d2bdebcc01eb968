// share-bench-gen GAME NOW SEED ACCOUNTS BYTES WALKS SIGHTINGS FLIGHTS NOTES
//
// Writes a game folder for the share pass: the addon's .toc and ACCOUNTS
// accounts' SavedVariables files of BYTES bytes in all (each file at most
// BYTES / ACCOUNTS, filled up with walks too old to be sent), laid out as the
// game writes them. The new records (WALKS walks, SIGHTINGS departures,
// FLIGHTS flight times, NOTES trouble notes, in all, dealt out evenly, the
// first accounts taking the rest) are stamped within the send windows before
// NOW (Unix seconds), each with an identity key of its own across all
// accounts, and valid for the readers. Files are dated a minute before NOW.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "account_text.hpp"
#include "base/result.hpp"

namespace {

using qbt::bench::AccountText;

struct Counts {
    long long walks = 0, sightings = 0, flights = 0, notes = 0;
};

// Writes `text` as the whole file and dates it `when`.
qbt::Status write_file(const std::string& path, const std::string& text, long long when) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return qbt::Error("cannot create " + path);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) return qbt::Error("cannot write " + path);
    const timespec times[2] = {{when, 0}, {when, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return qbt::Error("cannot date " + path);
    return qbt::success();
}

qbt::Status make_dirs(const std::string& path) {
    // Each ancestor in turn, as mkdir -p does.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string prefix = path.substr(0, at);
        struct stat st {};
        if (stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (mkdir(prefix.c_str(), 0755) != 0) return qbt::Error("cannot make " + prefix);
    }
    return qbt::success();
}

// The `index`-th of `parts` shares of `total`, the first ones taking the rest.
long long share_of(long long total, int parts, int index) {
    return total / parts + (index < total % parts ? 1 : 0);
}

qbt::Status generate(const std::string& game, long long now, unsigned long long seed, int accounts,
                     long long bytes, Counts all) {
    QBT_TRY(make_dirs(game + "/Interface/AddOns/Quorbit"));
    QBT_TRY(write_file(game + "/Interface/AddOns/Quorbit/Quorbit.toc", "## Title: Quorbit\n", now - 60));
    const std::size_t file_limit = static_cast<std::size_t>(bytes / accounts);
    // Global record numbers keep every identity key unique across accounts.
    Counts first;
    for (int a = 0; a < accounts; ++a) {
        const Counts mine{share_of(all.walks, accounts, a), share_of(all.sightings, accounts, a),
                          share_of(all.flights, accounts, a), share_of(all.notes, accounts, a)};
        AccountText text(now, seed + static_cast<unsigned long long>(a), all.walks, all.sightings, all.flights,
                         all.notes);
        if (!text.stamps_fit()) return qbt::Error("too many records to stamp them all within the send windows");
        for (long long i = 0; i < mine.sightings; ++i) text.add_sighting(first.sightings + i);
        for (long long i = 0; i < mine.flights; ++i) text.add_flight(first.flights + i);
        for (long long i = 0; i < mine.notes; ++i) text.add_note(first.notes + i);
        for (long long i = 0; i < mine.walks; ++i) text.add_walk(first.walks + i);
        if (text.size() > file_limit)
            return qbt::Error("the records of account " + std::to_string(a + 1) + " need " +
                              std::to_string(text.size()) + " bytes, more than " + std::to_string(file_limit));
        long long old = 0;
        while (text.add_old_walk_within(old, file_limit)) ++old;
        const std::string content = text.finish();
        if (content.size() != text.size()) return qbt::Error("the file's size was counted wrong");
        char name[32];
        std::snprintf(name, sizeof name, "ACCOUNT%02d", a + 1);
        const std::string dir = game + "/WTF/Account/" + name + "/SavedVariables";
        QBT_TRY(make_dirs(dir));
        QBT_TRY(write_file(dir + "/Quorbit.lua", content, now - 60));
        std::printf("%s: %zu bytes, %lld new walks (%lld too old to send), %lld sightings, %lld flight times, "
                    "%lld notes\n",
                    name, content.size(), mine.walks, old, mine.sightings, mine.flights, mine.notes);
        first.walks += mine.walks;
        first.sightings += mine.sightings;
        first.flights += mine.flights;
        first.notes += mine.notes;
    }
    return qbt::success();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 10) {
        std::fprintf(stderr, "usage: share-bench-gen GAME NOW SEED ACCOUNTS BYTES WALKS SIGHTINGS FLIGHTS NOTES\n");
        return 2;
    }
    auto number = [&](int i) { return std::strtoll(argv[i], nullptr, 10); };
    const int accounts = static_cast<int>(number(4));
    if (accounts < 1) {
        std::fprintf(stderr, "share-bench-gen: ACCOUNTS must be at least 1\n");
        return 2;
    }
    qbt::Status done = generate(argv[1], number(2), std::strtoull(argv[3], nullptr, 10), accounts, number(5),
                                Counts{number(6), number(7), number(8), number(9)});
    if (!done.ok()) {
        std::fprintf(stderr, "share-bench-gen: %s\n", done.error().one_line().c_str());
        return 1;
    }
    return 0;
}
