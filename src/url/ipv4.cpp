#include "url/ipv4.hpp"

#include <optional>
#include <vector>

#include "base/ascii.hpp"
#include "url/url_errors.hpp"

namespace qbt::url {
namespace {

// Above every value a part can validly take; larger numbers stop growing here
// so that long digit strings cannot overflow.
constexpr std::uint64_t too_big = std::uint64_t{1} << 33;

// One part of an IPv4 address: "0x"/"0X" selects hexadecimal, a leading "0"
// octal, otherwise decimal. "0x" alone is 0. Nothing when the part is empty or
// has a digit outside its radix.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (radix == 16 && is_hex_digit(c)) {
            digit = hex_value(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        if (value > too_big) value = too_big;
    }
    return value;
}

// Splits on every "."; "a..b" gives an empty middle part.
std::vector<std::string_view> split_on_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    bool all_digits = !last.empty();
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

qbt::Result<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return messages::error(messages::invalid_ipv4);

    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return messages::error(messages::invalid_ipv4);
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return messages::error(messages::invalid_ipv4);
    // The last number covers the bytes the earlier parts left: 4 bytes when it
    // stands alone, 1 byte when there are four parts.
    std::size_t last_bytes = 5 - numbers.size();
    if (numbers.back() >= (std::uint64_t{1} << (8 * last_bytes)))
        return messages::error(messages::invalid_ipv4);

    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) out += '.';
    }
    return out;
}

}  // namespace qbt::url
