// An HTTP client for in-process tests of the steps that use one: it records
// every request, answers each as the test scripts it, and lets the test look
// at the world (the state file, the messages) at the moment each request
// goes out.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/http_client.hpp"

namespace qbt::testing {

// A response of `status` with `headers` and `body`.
inline net::Response http_response(int status, std::vector<net::Header> headers = {}, std::string body = "") {
    net::Response response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

class FakeHttpClient final : public net::HttpClient {
public:
    // The answer to the n-th request (from 1): a response, or an error for a
    // request that gets none.
    using Answer = std::function<Result<net::Response>(const net::Request&, std::size_t n)>;

    struct Sent {
        net::Request request;
        // What `snapshot` returned just before the request was answered.
        std::string seen_before;
    };

    // 200 with a body nobody reads when unset.
    Answer answer;
    // Called as each request arrives; its text is kept with the request.
    std::function<std::string()> snapshot;

    std::vector<Sent> sent;
    std::size_t closes = 0;

    Result<net::Response> send(const net::Request& request) override {
        sent.push_back({request, snapshot ? snapshot() : std::string()});
        if (!answer) return http_response(200, {}, "ignored");
        return answer(request, sent.size());
    }

    bool close_connections() override {
        ++closes;
        return true;
    }

    // The paths of the requests so far, e.g. "/v1/walks", in order.
    std::vector<std::string> paths(const std::string& base) const {
        std::vector<std::string> out;
        for (const Sent& s : sent) out.push_back(s.request.url.substr(base.size()));
        return out;
    }
};

}  // namespace qbt::testing
