// The HTTP client of the in-process share benchmarks: it counts the requests
// and their body bytes, and either passes each request on to a real client
// or answers 200 itself without keeping anything.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include "net/http_client.hpp"

namespace qbt::bench {

class CountingClient final : public net::HttpClient {
public:
    // Answers 200 to everything when `inner` is null.
    explicit CountingClient(std::unique_ptr<net::HttpClient> inner) : inner_(std::move(inner)) {}

    Result<net::Response> send(const net::Request& request) override {
        ++requests;
        body_bytes += request.body.size();
        largest_body = std::max(largest_body, request.body.size());
        if (inner_) return inner_->send(request);
        net::Response response;
        response.status = 200;
        return response;
    }

    bool close_connections() override { return inner_ && inner_->close_connections(); }

    std::size_t requests = 0;
    std::size_t body_bytes = 0;
    std::size_t largest_body = 0;

private:
    std::unique_ptr<net::HttpClient> inner_;
};

}  // namespace qbt::bench
