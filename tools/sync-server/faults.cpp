/*
 * Turns fault options from the command line into per-endpoint settings and looks up what applies
 * to a given request. apply() splits a value into endpoint, request number and setting, and
 * set_field() parses the setting into either a whole-endpoint Fault or a sparse FaultOverride.
 * of() later lays the override for one request number over the endpoint's fault. The parsers
 * accept a value only if all of its text is used up.
 */
#include "faults.hpp"

#include <charconv>
#include <cmath>

namespace qbt::sync_server {

namespace {

// Indexed by the Endpoint value, so the order must match the enum; apply() uses the position found
// here as the index into faults_ and numbered_.
constexpr std::string_view names[endpoint_count] = {"packs", "walks", "timings", "notes"};
constexpr std::string_view options[] = {"--status", "--stall-head", "--stall-body", "--trickle", "--drop",
                                        "--etag-size", "--endless-body"};

// Far beyond any header line a client takes, small enough to build at once.
constexpr std::size_t max_etag_size = 64 * 1024 * 1024;

std::optional<std::chrono::milliseconds> parse_seconds(std::string_view text) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also reads "inf" and "nan", hence the isfinite test. The limit of an hour keeps
    // the conversion to milliseconds far from overflow.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 3600)
        return std::nullopt;
    // Rounds to the nearest millisecond: "1.5" gives 1500, "0.0004" gives 0, which is the same as
    // no wait.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::optional<int> parse_status(std::string_view text) {
    int code = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (ec != std::errc() || end != text.data() + text.size() || code < 100 || code > 999) return std::nullopt;
    return code;
}

std::optional<std::size_t> parse_size(std::string_view text) {
    std::size_t size = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (ec != std::errc() || end != text.data() + text.size() || size > max_etag_size) return std::nullopt;
    return size;
}

// A request number: decimal digits, at least 1.
std::optional<int> parse_number(std::string_view text) {
    int number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || number < 1) return std::nullopt;
    return number;
}

// Sets the field `option` names in `fault` (a Fault or a FaultOverride) from
// `value`; false when the value is not valid.
template <class Target>
bool set_field(Target& fault, std::string_view option, std::string_view value) {
    if (option == "--status") {
        auto status = parse_status(value);
        if (!status) return false;
        fault.status = *status;
        return true;
    }
    if (option == "--drop") {
        if (value == "head") fault.drop = Drop::before_head;
        else if (value == "body") fault.drop = Drop::mid_body;
        else return false;
        return true;
    }
    if (option == "--endless-body") {
        if (value == "on") fault.endless_body = true;
        else if (value == "off") fault.endless_body = false;
        else return false;
        return true;
    }
    if (option == "--etag-size") {
        auto size = parse_size(value);
        if (!size) return false;
        fault.etag_size = *size;
        return true;
    }
    // The options left all take seconds. Any name not matched above ends up as the trickle, so
    // callers must first check the option with is_fault_option().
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

Fault FaultTable::of(Endpoint endpoint, int number) const {
    int index = static_cast<int>(endpoint);
    Fault fault = faults_[index];
    auto found = numbered_[index].find(number);
    if (found == numbered_[index].end()) return fault;
    const FaultOverride& o = found->second;
    // Fault::status is itself optional and is copied as it is; the other fields are unwrapped.
    if (o.status) fault.status = o.status;
    if (o.stall_head) fault.stall_head = *o.stall_head;
    if (o.stall_body) fault.stall_body = *o.stall_body;
    if (o.trickle) fault.trickle = *o.trickle;
    if (o.drop) fault.drop = *o.drop;
    if (o.etag_size) fault.etag_size = *o.etag_size;
    // Tests whether the option was given, not its value, so "off" for one request beats "on" for
    // the endpoint.
    if (o.endless_body) fault.endless_body = *o.endless_body;
    return fault;
}

Status FaultTable::apply(std::string_view option, std::string_view value) {
    // Captures `value` by reference: once the target has been cut off below, the message quotes
    // only the part after "=".
    auto invalid_value = [&] {
        return Error("invalid value \"" + std::string(value) + "\" for " + std::string(option));
    };
    std::size_t eq = value.find('=');
    if (eq == std::string_view::npos) {
        // A bad value fails on the first endpoint, before any fault has changed.
        for (Fault& fault : faults_)
            if (!set_field(fault, option, value)) return invalid_value();
        return success();
    }

    // For "walks#2=503" the target is "walks#2" and the value "503"; the name is then "walks" and
    // the digits "2". Without "#", hash is npos and the name is the whole target.
    std::string_view target = value.substr(0, eq);
    value = value.substr(eq + 1);
    std::size_t hash = target.find('#');
    std::string_view name = target.substr(0, hash);
    int index = 0;
    while (index < endpoint_count && names[index] != name) ++index;
    if (index == endpoint_count)
        return Error("unknown endpoint \"" + std::string(name) + "\" in " + std::string(option));
    if (hash == std::string_view::npos)
        return set_field(faults_[index], option, value) ? success() : invalid_value();

    std::string_view digits = target.substr(hash + 1);
    auto number = parse_number(digits);
    if (!number) return Error("invalid request number \"" + std::string(digits) + "\" in " + std::string(option));
    // Creates the override on first use and reuses it afterwards, so several options for the same
    // request add up. If the value is bad, the new entry stays empty and of() takes nothing from
    // it.
    return set_field(numbered_[index][*number], option, value) ? success() : invalid_value();
}

}  // namespace qbt::sync_server
