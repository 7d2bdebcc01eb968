#include "faults.hpp"

#include <charconv>
#include <cmath>

namespace qbt::sync_server {

namespace {

constexpr std::string_view names[endpoint_count] = {"packs", "walks", "timings", "notes"};
constexpr std::string_view options[] = {"--status", "--stall-head", "--stall-body", "--trickle", "--drop"};

std::optional<std::chrono::milliseconds> parse_seconds(std::string_view text) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 3600)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::optional<int> parse_status(std::string_view text) {
    int code = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (ec != std::errc() || end != text.data() + text.size() || code < 100 || code > 999) return std::nullopt;
    return code;
}

// Sets one field of `fault` from `value`; false when the value is not valid.
bool set_field(Fault& fault, std::string_view option, std::string_view value) {
    if (option == "--status") {
        fault.status = parse_status(value);
        return fault.status.has_value();
    }
    if (option == "--drop") {
        if (value == "head") fault.drop = Drop::before_head;
        else if (value == "body") fault.drop = Drop::mid_body;
        else return false;
        return true;
    }
    auto duration = parse_seconds(value);
    if (!duration) return false;
    if (option == "--stall-head") fault.stall_head = *duration;
    else if (option == "--stall-body") fault.stall_body = *duration;
    else fault.trickle = *duration;
    return true;
}

}  // namespace

std::string_view endpoint_name(Endpoint endpoint) { return names[static_cast<int>(endpoint)]; }

bool FaultTable::is_fault_option(std::string_view option) {
    for (auto o : options)
        if (o == option) return true;
    return false;
}

Status FaultTable::apply(std::string_view option, std::string_view value) {
    int first = 0;
    int last = endpoint_count - 1;
    if (std::size_t eq = value.find('='); eq != std::string_view::npos) {
        std::string_view name = value.substr(0, eq);
        int index = 0;
        while (index < endpoint_count && names[index] != name) ++index;
        if (index == endpoint_count)
            return Error("unknown endpoint \"" + std::string(name) + "\" in " + std::string(option));
        first = last = index;
        value = value.substr(eq + 1);
    }
    for (int i = first; i <= last; ++i)
        if (!set_field(faults_[i], option, value))
            return Error("invalid value \"" + std::string(value) + "\" for " + std::string(option));
    return success();
}

}  // namespace qbt::sync_server
