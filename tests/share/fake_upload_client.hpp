// An HTTP client for in-process tests of the share pass: it records every
// request, answers with a status the test chooses, and lets the test look
// at the world (the state file, the messages) at the moment each request
// goes out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "net/http_client.hpp"

namespace qbt::testing {

class FakeUploadClient final : public net::HttpClient {
public:
    struct Sent {
        net::Request request;
        // What `snapshot` returned just before the request was answered.
        std::string seen_before;
    };

    // The status of the n-th request (from 1), or an error for a request
    // that gets no reply; 200 when unset.
    std::function<Result<int>(const net::Request&, std::size_t n)> answer;
    // Called as each request arrives; its text is kept with the request.
    std::function<std::string()> snapshot;

    std::vector<Sent> sent;

    Result<net::Response> send(const net::Request& request) override {
        sent.push_back({request, snapshot ? snapshot() : std::string()});
        int status = 200;
        if (answer) {
            Result<int> chosen = answer(request, sent.size());
            if (!chosen.ok()) return chosen.error();
            status = *chosen;
        }
        net::Response response;
        response.status = status;
        response.body = "ignored";
        return response;
    }

    bool close_connections() override {
        ++closes;
        return true;
    }
    std::size_t closes = 0;

    // The paths of the requests so far, e.g. "/v1/walks", in order.
    std::vector<std::string> paths(const std::string& base) const {
        std::vector<std::string> out;
        for (const Sent& s : sent) out.push_back(s.request.url.substr(base.size()));
        return out;
    }
};

}  // namespace qbt::testing
