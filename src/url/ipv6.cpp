/*
 * Turns IPv6 text into eight 16-bit pieces and back. Parsing walks the text once with a cursor,
 * storing pieces from the left and noting where "::" stood; an ending dotted quad is handed to a
 * helper that fills two pieces. Only when the text is used up are the pieces after "::" moved to
 * the right end. Serializing first picks the zero run to shorten, then writes the pieces.
 */
#include "url/ipv6.hpp"

#include <optional>
#include <utility>

#include "base/ascii.hpp"
#include "url/url_errors.hpp"

namespace qbt::url {
namespace {

// A cursor over the address text; at() is 0 past the end, which no rule
// accepts as part of an address.
class Ipv6Reader {
public:
    explicit Ipv6Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    char at(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    void advance(std::size_t n = 1) { pos_ += n; }
    // The caller must not step back further than it has advanced, because the position is
    // unsigned.
    void back(std::size_t n) { pos_ -= n; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

qbt::Error invalid() { return messages::error(messages::invalid_ipv6); }

// Reads the dotted quad that ends an address into pieces `index` and
// `index + 1`. Each number is decimal without leading zeros, at most 255.
qbt::Status read_ipv4_tail(Ipv6Reader& in, Ipv6Address& address, std::size_t index) {
    // The quad fills two pieces, so 6 is the last index at which it still fits.
    if (index > 6) return invalid();
    int numbers_seen = 0;
    while (!in.at_end()) {
        if (numbers_seen > 0) {
            if (in.at() != '.' || numbers_seen >= 4) return invalid();
            in.advance();
        }
        if (!is_ascii_digit(in.at())) return invalid();
        std::optional<int> value;
        while (is_ascii_digit(in.at())) {
            int digit = in.at() - '0';
            // An empty value marks the first digit, so "0" is accepted while any digit after a
            // leading zero, as in "01", is rejected.
            if (!value) {
                value = digit;
            } else if (*value == 0) {
                return invalid();
            } else {
                value = *value * 10 + digit;
            }
            if (*value > 255) return invalid();
            in.advance();
        }
        // Two numbers share a piece, the first ending up in the high byte: 1 and 2 give 0x0102.
        // This relies on the piece being zero beforehand.
        address[index] = static_cast<std::uint16_t>(address[index] * 0x100 + *value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++index;
    }
    if (numbers_seen != 4) return invalid();
    return qbt::success();
}

}  // namespace

qbt::Result<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t index = 0;
    std::optional<std::size_t> compress;  // where the "::" run of zeros goes
    Ipv6Reader in(input);

    if (in.at() == ':') {
        if (in.at(1) != ':') return invalid();
        in.advance(2);
        // The "::" uses up one piece, which stays zero, so it always stands for at least one;
        // compress is the index just after it.
        compress = ++index;
    }
    while (!in.at_end()) {
        if (index == 8) return invalid();
        // The ":" after a piece is consumed together with that piece, so one found here is the
        // second half of "::".
        if (in.at() == ':') {
            if (compress) return invalid();
            in.advance();
            compress = ++index;
            continue;
        }
        std::uint16_t value = 0;
        std::size_t length = 0;
        // A fifth hex digit is left unread and then fails the separator check below.
        while (length < 4 && is_hex_digit(in.at())) {
            value = static_cast<std::uint16_t>(value * 16 + hex_value(in.at()));
            in.advance();
            ++length;
        }
        if (in.at() == '.') {
            // The digits just read begin a dotted quad: read them again as such.
            if (length == 0) return invalid();
            in.back(length);
            QBT_TRY(read_ipv4_tail(in, address, index));
            index += 2;
            break;
        }
        if (in.at() == ':') {
            in.advance();
            // A single ":" may not end the address; in "1::" another ":" still follows here.
            if (in.at_end()) return invalid();
        } else if (!in.at_end()) {
            return invalid();
        }
        address[index++] = value;
    }

    if (compress) {
        // Move the pieces after "::" to the end; zeros fill the gap.
        std::size_t swaps = index - *compress;
        // Working from the right keeps pieces from being overwritten when the ranges overlap. For
        // "1::2:3", compress is 2 and index 4, so 3 goes from slot 3 to 7 and 2 from slot 2 to 6.
        std::size_t to = 7;
        while (to != 0 && swaps > 0) {
            std::swap(address[to], address[*compress + swaps - 1]);
            --to;
            --swaps;
        }
    } else if (index != 8) {
        return invalid();
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of at least two zero pieces.
    std::optional<std::size_t> compress;
    // Starting at 1 keeps a lone zero piece from being shortened, and the strict comparison below
    // lets the earlier of two equal runs win.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > best_length) {
            compress = i;
            best_length = end - i;
        }
        i = end == i ? i + 1 : end;
    }

    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // A piece before the run has already written its own ":", so one more completes the
            // "::".
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        std::uint16_t piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int digit = (piece >> shift) & 0xF;
            // Leading zeros are skipped, but the last digit is always written: 0x00a0 gives "a0"
            // and 0 gives "0".
            if (digit != 0 || started || shift == 0) {
                out += hex[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out;
}

}  // namespace qbt::url
