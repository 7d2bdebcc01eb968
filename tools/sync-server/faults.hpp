// Faults a test can script per endpoint, or for one numbered request to an
// endpoint: a fixed status, stalls, a slow body, a dropped connection, an
// oversized entity tag.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qbt::sync_server {

enum class Endpoint { packs, walks, timings, notes };
inline constexpr int endpoint_count = 4;

// "packs", "walks", "timings" or "notes".
std::string_view endpoint_name(Endpoint endpoint);

enum class Drop {
    none,
    before_head,  // close the connection without answering
    mid_body,     // send the head and half the body, then close
};

struct Fault {
    std::optional<int> status;  // answer this instead of serving the request
    std::chrono::milliseconds stall_head{0};  // wait before the head
    std::chrono::milliseconds stall_body{0};  // wait after half the body
    std::chrono::milliseconds trickle{0};     // body in ten pieces this far apart
    Drop drop = Drop::none;
    std::size_t etag_size = 0;  // pad the entity tag to this many bytes (packs only)
    bool endless_body = false;  // body bytes without a length until the client leaves
};

// The fields numbered options set for one request; the others keep the
// endpoint's own fault.
struct FaultOverride {
    std::optional<int> status;
    std::optional<std::chrono::milliseconds> stall_head;
    std::optional<std::chrono::milliseconds> stall_body;
    std::optional<std::chrono::milliseconds> trickle;
    std::optional<Drop> drop;
    std::optional<std::size_t> etag_size;
    std::optional<bool> endless_body;
};

class FaultTable {
public:
    // The fault of the `number`th request to `endpoint`, counting from 1: the
    // endpoint's own fault under what numbered options set for that request.
    // No fault by default.
    Fault of(Endpoint endpoint, int number) const;

    // Applies one fault option, e.g. ("--stall-head", "walks=1.5") or
    // ("--status", "walks#2=503"). The value is "[ENDPOINT[#N]=]VALUE";
    // without an endpoint it applies to all of them, with #N only to the Nth
    // request to the endpoint. Fails with a message naming the option when
    // the value is not valid.
    Status apply(std::string_view option, std::string_view value);

    // True when `option` is one that apply() takes.
    static bool is_fault_option(std::string_view option);

private:
    std::array<Fault, endpoint_count> faults_{};
    std::array<std::map<int, FaultOverride>, endpoint_count> numbered_{};
};

}  // namespace qbt::sync_server
