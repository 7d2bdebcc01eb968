/*
 * Holds at most one running server and replaces it on restart, while the port number and the
 * folder outlive it. restart must come before url, whose port is 0 until then; stored reads the
 * store's files directly.
 */
#include "soak_server.hpp"

#include "support/temp_dir.hpp"

namespace qbt::bench {

SoakServer::SoakServer(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_ / "data");
}

void SoakServer::restart(const std::vector<std::string>& faults, int pack_version) {
    // The old server has to go first, since the new one is given the same port.
    stop();
    const std::filesystem::path pack = folder_ / "pack.json";
    testing::write_file(pack, "{\"pack\":\"Quorbit_Shared\",\"version\":" + std::to_string(pack_version) + "}");
    // The helper passes --port 0 and its own --data first; the server takes
    // the last of a repeated option.
    std::vector<std::string> args = {"--data", (folder_ / "data").string(), "--pack", pack.string()};
    // Port 0 marks the first start, when no port has been picked yet.
    if (port_ != 0) args.insert(args.end(), {"--port", std::to_string(port_)});
    args.insert(args.end(), faults.begin(), faults.end());
    server_.emplace(args);
    port_ = server_->port();
}

void SoakServer::stop() { server_.reset(); }

std::string SoakServer::url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string SoakServer::stored(const std::string& endpoint) const {
    return testing::read_file(folder_ / "data" / (endpoint + ".jsonl"));
}

}  // namespace qbt::bench
