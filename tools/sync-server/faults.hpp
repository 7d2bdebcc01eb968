// Faults a test can script per endpoint: a fixed status, stalls, a slow
// body, a dropped connection.
#pragma once

#include <array>
#include <chrono>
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
};

class FaultTable {
public:
    // The fault of `endpoint`; no fault by default.
    const Fault& of(Endpoint endpoint) const { return faults_[static_cast<int>(endpoint)]; }

    // Applies one fault option, e.g. ("--stall-head", "walks=1.5"). The value
    // is "[ENDPOINT=]VALUE"; without an endpoint it applies to all of them.
    // Fails with a message naming the option when the value is not valid.
    Status apply(std::string_view option, std::string_view value);

    // True when `option` is one that apply() takes.
    static bool is_fault_option(std::string_view option);

private:
    std::array<Fault, endpoint_count> faults_{};
};

}  // namespace qbt::sync_server
