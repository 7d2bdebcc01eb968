// One GET through the client as the released program links it (the public
// roots only), in a process of its own, so that the environment it starts
// with is the one it reads its roots under: `net_fetch URL`. Prints
// "status N", or on failure the error's message and then each cause, one
// to a line, and exits with 1.
#include <cstdio>

#include "net/http_client.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: net_fetch URL\n");
        return 2;
    }
    auto client = qbt::net::build_http_client();
    if (!client) {
        std::fprintf(stderr, "no HTTP client\n");
        return 2;
    }
    qbt::net::Request request;
    request.url = argv[1];
    request.max_body = 1 << 20;
    auto response = client->send(request);
    if (response) {
        std::printf("status %d\n", response->status);
        return 0;
    }
    std::printf("%s\n", response.error().message().c_str());
    for (const auto& cause : response.error().causes()) std::printf("%s\n", cause.c_str());
    return 1;
}
