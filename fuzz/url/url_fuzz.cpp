// libFuzzer target for the URL parser. Any input either fails with one of the
// fixed messages and no causes, or gives a URL whose href is printable ASCII
// without blanks at its ends and parses back to the same URL, field by field.
// Blanks and C0 controls around the input, and a tab, CR or LF inside it,
// change nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.hpp"
#include "url/url_errors.hpp"

namespace {

using qbt::url::Url;

[[noreturn]] void fail(const std::string& what, std::string_view input) {
    std::fprintf(stderr, "url_fuzz: %s\ninput: %.*s\n", what.c_str(), static_cast<int>(input.size()), input.data());
    std::abort();
}

bool is_fixed_message(std::string_view message) {
    namespace m = qbt::url::messages;
    const std::string_view fixed[] = {m::relative_url,     m::empty_host,   m::invalid_port,
                                      m::invalid_ipv4,     m::invalid_ipv6, m::invalid_domain_character,
                                      m::invalid_idn,      m::too_long};
    return std::find(std::begin(fixed), std::end(fixed), message) != std::end(fixed);
}

// The href of a parse, or "error: " and its message.
std::string outcome(const qbt::Result<Url>& url) {
    return url.ok() ? url->href() : "error: " + url.error().message();
}

// Every field, one per line, for comparing two URLs.
std::string fields(const Url& u) {
    std::string out = u.scheme + "\n" + u.username + "\n" + u.password + "\n";
    out += u.host ? "host " + *u.host + "\n" : "no host\n";
    out += u.port ? "port " + std::to_string(*u.port) + "\n" : "no port\n";
    out += u.opaque_path ? "opaque " + *u.opaque_path + "\n" : "list\n";
    for (const std::string& segment : u.path) out += "/" + segment + "\n";
    out += u.query ? "?" + *u.query + "\n" : "no query\n";
    out += u.fragment ? "#" + *u.fragment + "\n" : "no fragment\n";
    return out;
}

bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const qbt::Result<Url> url = qbt::url::parse_absolute_url(input);
    const std::string result = outcome(url);

    const std::string framed = " \x01\t" + std::string(input) + "\x1f \r";
    if (outcome(qbt::url::parse_absolute_url(framed)) != result)
        fail("blanks around the input changed the result", input);
    // Inside, but not before a continuation byte, which would split the UTF-8
    // sequence it belongs to (or the ill-formed part of one).
    std::size_t middle = size / 2;
    while (middle < size && (data[middle] & 0xC0) == 0x80) ++middle;
    for (const char* blank : {"\t", "\n", "\r"}) {
        std::string inside(input);
        inside.insert(middle, blank);
        if (outcome(qbt::url::parse_absolute_url(inside)) != result)
            fail("a tab, CR or LF inside the input changed the result", input);
    }

    if (!url.ok()) {
        if (!is_fixed_message(url.error().message())) fail("unknown message: " + url.error().message(), input);
        if (!url.error().causes().empty()) fail("the error has causes", input);
        return 0;
    }
    const std::string href = url->href();
    if (!printable_ascii(href) || href.front() == ' ' || href.back() == ' ')
        fail("href is not printable ASCII without blanks at its ends: " + href, input);
    const qbt::Result<Url> again = qbt::url::parse_absolute_url(href);
    if (!again.ok()) fail("href " + href + " fails: " + again.error().message(), input);
    if (fields(*again) != fields(*url))
        fail("href " + href + " parses to other fields:\n" + fields(*url) + "----\n" + fields(*again), input);
    return 0;
}
