// The request log: one record per request, so that tests can check exactly
// what a client sent. A record is
//   * connection <id> alpn <offered protocols, or none>
//   <request line>
//   <each header line, in the order received>
//   * answer <status>[ <note>]
// followed by an empty line.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/result.hpp"
#include "connection.hpp"
#include "http_request.hpp"
#include "sync_routes.hpp"

namespace qbt::sync_server {

class RequestLog {
public:
    // Opens `path` for appending; fails with the system's message.
    static Result<std::unique_ptr<RequestLog>> open(const std::filesystem::path& path);

    // Appends the record of `request` and its answer, and flushes it.
    void record(const Connection& connection, const HttpRequest& request, const Answer& answer);

    // Appends the record of a request that could not be read.
    void record_unreadable(const Connection& connection, int status);

private:
    std::mutex mutex_;
    std::ofstream out_;
};

}  // namespace qbt::sync_server
