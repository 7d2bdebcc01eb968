// Absolute URLs: parsing by the WHATWG URL Standard without a base URL, and
// serializing back to text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qbt::url {

// One parsed URL. Every text field holds the form the serializer writes:
// already lower-cased, percent-encoded and normalised.
struct Url {
    std::string scheme;                 // lower case, without ":"
    std::string username;               // percent-encoded; empty when none
    std::string password;               // percent-encoded; empty when none
    std::optional<std::string> host;    // the serialized host ("[::1]" for IPv6,
                                        // "" for "file:///x"); absent when none
    std::optional<std::uint16_t> port;  // absent when none or the scheme's default
    std::vector<std::string> path;      // segments, percent-encoded; unused when
                                        // opaque_path is set
    std::optional<std::string> opaque_path;  // the whole path of URLs such as
                                             // "mailto:a@b" that have no "/" after
                                             // the scheme's ":"
    std::optional<std::string> query;    // without "?"; present even when empty ("…?")
    std::optional<std::string> fragment; // without "#"; present even when empty ("…#")

    // Whether the scheme is one of the special schemes (ftp, file, http, https,
    // ws, wss), whose URLs always have a host and a list path.
    bool is_special() const;

    // The path as text: the opaque path, or "/" before each segment.
    std::string pathname() const;

    // The whole URL as text, by the URL Standard's serializer.
    std::string href() const;
};

// Parses `input` as an absolute URL without a base URL, by the URL Standard.
// Leading and trailing C0 controls and spaces are stripped and every tab, CR
// and LF removed first. The input is read as UTF-8; an ill-formed sequence
// counts as U+FFFD, as the Encoding Standard's UTF-8 decoder reads it.
//
// Fails with an Error whose message is one of these texts (url_errors.hpp):
// - "relative URL without a base": the input does not start with an ASCII
//   letter, then scheme characters (letters, digits, "+", "-", "."), then ":".
// - "empty host": a special URL whose host is empty ("https://", "https:",
//   "https://:443", "https://user@"); a host that domain-to-ASCII turns into
//   nothing; a non-special URL with an authority but nothing before its port
//   or after its "@" ("a://:1", "a://user@").
// - "invalid port number": a port with a non-digit, or above 65535.
// - "invalid IPv4 address": a host whose last label is a number (decimal, or
//   "0x" hexadecimal) but which is no valid IPv4 address in any of its forms.
// - "invalid IPv6 address": a host starting with "[" that lacks the closing
//   "]" or whose content is not a valid IPv6 address.
// - "invalid domain character": a forbidden code point in a domain (after
//   percent-decoding and domain-to-ASCII) or in an opaque host.
// - "invalid international domain name": a domain that UTS #46 ToASCII
//   rejects: ill-formed UTF-8 after percent-decoding, a disallowed code point,
//   a joiner out of context, a bidi rule broken, bad Punycode.
// - "URLs more than 4 GB are not supported": an input of 4 GiB or more.
// A "file" URL meets the same host checks as other special URLs; an empty
// file host is allowed ("file:///x").
qbt::Result<Url> parse_absolute_url(std::string_view input);

}  // namespace qbt::url
