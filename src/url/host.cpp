/*
 * Serializes a host along one of three paths: bracketed IPv6, opaque, or domain, which may turn
 * out to be IPv4. The domain path tests for forbidden characters only after percent-decoding and
 * ASCII conversion, since both steps can produce them.
 */
#include "url/host.hpp"

#include "base/utf8.hpp"
#include "url/idna.hpp"
#include "url/ipv4.hpp"
#include "url/ipv6.hpp"
#include "url/percent_encode.hpp"
#include "url/url_errors.hpp"

namespace qbt::url {
namespace {

bool is_forbidden_host_code_point(char c) {
    // The explicit length keeps the leading NUL; without it the view would end there and be empty.
    static constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    return forbidden.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass as below 0x20.
    auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

qbt::Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input)
        if (is_forbidden_host_code_point(c))
            return messages::error(messages::invalid_domain_character);
    std::string out;
    percent_encode_append(out, input, EncodeSet::c0_control);
    return out;
}

qbt::Result<std::string> parse_domain(std::string_view input) {
    if (input.empty()) return messages::error(messages::empty_host);
    // Percent-decoding may leave bytes that are not UTF-8; they become U+FFFD,
    // which domain-to-ASCII then rejects.
    std::string domain;
    utf8::append_lossy(domain, percent_decode(input));
    QBT_TRY_ASSIGN(std::string ascii, domain_to_ascii(domain));
    // "a%2Fb" is "a/b" by now and fails on the slash; "a%252Fb" is "a%2Fb" and fails on the
    // percent sign.
    for (char c : ascii)
        if (is_forbidden_domain_code_point(c))
            return messages::error(messages::invalid_domain_character);
    if (ends_in_a_number(ascii)) {
        QBT_TRY_ASSIGN(std::uint32_t address, parse_ipv4(ascii));
        return serialize_ipv4(address);
    }
    return ascii;
}

}  // namespace

qbt::Result<std::string> parse_host(std::string_view input, HostKind kind) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here too, so the size is at least 2 when the brackets are cut off.
        if (input.back() != ']')
            return messages::error(messages::invalid_ipv6);
        QBT_TRY_ASSIGN(Ipv6Address address, parse_ipv6(input.substr(1, input.size() - 2)));
        return "[" + serialize_ipv6(address) + "]";
    }
    if (kind == HostKind::opaque) return parse_opaque_host(input);
    return parse_domain(input);
}

}  // namespace qbt::url
