// What the scenarios against the reference sync server share: a game folder
// with the addon, qbt.json under a temporary XDG_CONFIG_HOME, account files
// of numbered walks, and the checks of what the server stored and qbt.json
// remembers. In process the network run is the program's own (run_network)
// and each test brings its clock and HTTP client; the fault scenarios also
// start the program itself with the same folders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "share/account_records.hpp"
#include "support/scoped_env.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"

namespace qbt::testing {

// `text` with every occurrence of `from` replaced by `to`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class InProcessScenario : public ::testing::Test {
protected:
    static constexpr const char* kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";
    static constexpr const char* kPack = "{\"pack\":\"Quorbit_Shared\",\"version\":3,\"source\":\"Sample\"}";

    InProcessScenario() {
        write_file(game() / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "");
        std::filesystem::create_directories(game() / "WTF" / "Account");
        write_fresh_state();
        write_file(pack_path(), kPack);
    }

    // qbt.json of a client that has sent and installed nothing yet.
    void write_fresh_state() const {
        write_file(state_file(), std::string("{\"client\":\"") + kClient +
                                     "\",\"packs\":{},\"walks\":{},\"timings\":{},\"notes\":{}}");
    }

    std::filesystem::path game() const { return tmp_ / "_forever_"; }
    // $XDG_CONFIG_HOME of the scenario, in process and in the programs it starts.
    std::filesystem::path config() const { return tmp_ / "config"; }
    std::filesystem::path state_dir() const { return config() / "Quorbit Companion"; }
    std::filesystem::path state_file() const { return state_dir() / "qbt.json"; }
    std::filesystem::path pack_path() const { return tmp_ / "pack.json"; }
    std::filesystem::path shared_dir() const { return game() / "Interface" / "AddOns" / "Quorbit_Shared"; }
    std::filesystem::path file_of(const std::string& account) const {
        return game() / "WTF" / "Account" / account / "SavedVariables" / "Quorbit.lua";
    }

    // The text of an account file with `count` walks on maps first_map,
    // first_map + 1, ..., all stamped now_.
    std::string walks_text(int count, int first_map = 0) const {
        AccountRecords records;
        records.walks = walk_items(count, now_, first_map);
        return quorbit_file(records);
    }

    // Writes an account file as the game leaves it: last written `when`
    // (well before the quiet time of a pass at the real time by default).
    void write_account(const std::string& account, const std::string& text,
                       std::chrono::system_clock::time_point when = std::chrono::system_clock::now() -
                                                                    std::chrono::seconds(10)) {
        write_file(file_of(account), text);
        set_modified(file_of(account), when);
    }

    // How many of the walks on maps 0 .. count - 1 qbt.json remembers.
    std::size_t remembered_walks(int count) const {
        const std::string state = read_file(state_file());
        std::size_t n = 0;
        for (int map = 0; map < count; ++map) n += count_of(state, "\"" + key_of(map) + "\"");
        return n;
    }

    // How often the server stored walks of maps 0 .. count - 1; one entry
    // per number of times, e.g. {{1, 301}} when each came once.
    static std::map<std::size_t, int> stored_walks(const SyncServer& server, int count) {
        const std::string all = server.uploads("walks");
        std::map<std::size_t, int> times;
        for (int map = 0; map < count; ++map) ++times[count_of(all, "\"map\":" + std::to_string(map) + ",")];
        return times;
    }

    // The maps of the walks the server stored, one entry per stored walk,
    // sorted.
    static std::vector<int> stored_maps(const SyncServer& server) {
        const std::string all = server.uploads("walks");
        const std::string field = "\"map\":";
        std::vector<int> maps;
        for (std::size_t at = all.find(field); at != std::string::npos; at = all.find(field, at + 1))
            maps.push_back(std::stoi(all.substr(at + field.size())));
        std::sort(maps.begin(), maps.end());
        return maps;
    }

    // "POST /v1/walks 200" for each request the server saw.
    static std::vector<std::string> requests(const SyncServer& server) {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            out.push_back(r.request_line.substr(0, r.request_line.find(" HTTP")) + " " + r.answer.substr(0, 3));
        return out;
    }

    // The files left in a folder (temporaries of an interrupted write would show).
    static std::vector<std::string> names_in(const std::filesystem::path& dir) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::size_t count_of(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // The key qbt.json remembers a walk of walks_text() under.
    std::string key_of(int map) const { return std::to_string(now_) + ":" + std::to_string(map) + ":1:2"; }

    TempDir tmp_;
    ScopedEnv config_env_{"XDG_CONFIG_HOME", (tmp_ / "config").string()};
    const std::int64_t now_ =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
};

}  // namespace qbt::testing
