// The command line of qbt-sync-server.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "faults.hpp"

namespace qbt::sync_server {

struct ServerOptions {
    int port = 0;  // 0 picks a free one
    std::filesystem::path cert;
    std::filesystem::path key;
    std::optional<std::filesystem::path> pack;      // served as the Quorbit_Shared pack
    std::optional<std::filesystem::path> data_dir;  // <endpoint>.jsonl of accepted uploads
    std::optional<std::filesystem::path> log;       // one record per request
    std::string location = "/v1/moved";             // Location of scripted 3xx answers
    FaultTable faults;
    bool help = false;
};

// The options of `args` (the words after the program name). The certificate
// and key default to `default_cert_dir`/server.pem and server.key. Fails with
// a message naming the bad or unknown option.
Result<ServerOptions> parse_server_options(const std::vector<std::string_view>& args,
                                           const std::filesystem::path& default_cert_dir);

// The usage text, ending in a line feed.
std::string_view usage_text();

}  // namespace qbt::sync_server
