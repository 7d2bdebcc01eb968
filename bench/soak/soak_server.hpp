// The reference sync server of the soak: restarted on the same port with
// other faults and a newer pack, its store kept in one folder across the
// restarts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/sync_server.hpp"

namespace qbt::bench {

class SoakServer {
public:
    // Keeps the store in `folder`/data and the pack in `folder`/pack.json.
    explicit SoakServer(std::filesystem::path folder);

    // Stops the running server, if any, and starts one serving pack version
    // `pack_version` with the fault options `faults`; the first start picks
    // the port, later ones take it again. Throws std::runtime_error when the
    // server does not start.
    void restart(const std::vector<std::string>& faults, int pack_version);
    void stop();

    // "https://127.0.0.1:{port}/".
    std::string url() const;
    // The accepted uploads of `endpoint` ("walks", "timings", "notes") over
    // all the restarts, one body per line.
    std::string stored(const std::string& endpoint) const;

private:
    std::filesystem::path folder_;
    int port_ = 0;
    std::optional<testing::SyncServer> server_;
};

}  // namespace qbt::bench
