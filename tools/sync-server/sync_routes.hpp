// What the server answers: the pack, the three uploads, and scripted
// statuses in their place.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "faults.hpp"
#include "http_request.hpp"
#include "server_options.hpp"

namespace qbt::sync_server {

struct Answer {
    int status = 200;
    // Besides Content-Length, which the writer adds.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The endpoint whose faults apply to sending this answer, if any, and
    // which request to it this is (from 1), for its numbered faults.
    std::optional<Endpoint> endpoint;
    int number = 0;
    // Why this answer, for the request log (empty for a plain success).
    std::string note;
};

class SyncRoutes {
public:
    explicit SyncRoutes(const ServerOptions& options) : options_(options) {}

    // The answer to `request`. An accepted upload has been appended to its
    // data file when this returns; a failure to store it answers 500. Every
    // request to an endpoint takes the next number of that endpoint, however
    // it is answered.
    Answer answer(const HttpRequest& request);

private:
    Answer route(const HttpRequest& request, Endpoint endpoint, const Fault& fault);
    Answer pack(const HttpRequest& request, std::string_view name, std::size_t etag_size) const;
    Answer upload(const HttpRequest& request, Endpoint endpoint);

    const ServerOptions& options_;
    std::mutex data_mutex_;
    // Requests so far per endpoint; connections are served on many threads.
    std::array<std::atomic<int>, endpoint_count> counts_{};
};

// The strong entity tag of a pack with `content`: a quoted hash, padded
// with "x" inside the quotes to `size` bytes when that is longer.
std::string pack_etag(std::string_view content, std::size_t size = 0);

}  // namespace qbt::sync_server
