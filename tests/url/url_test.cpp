#include "url/url.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "url/uts46_to_ascii.hpp"

namespace qbt::url {
namespace {

struct FailureCase {
    std::string input;
    std::string message;
    // Holds with an exact UTS #46 converter only; Windows' IdnToAscii, where
    // it stands in, maps such names otherwise (the conformance test checks
    // its differences against a list).
    bool exact_idna_only = false;
};

TEST(UrlTest, FailuresCarryTheirFixedMessages) {
    const FailureCase cases[] = {
        {"", "relative URL without a base"},
        {"example.com", "relative URL without a base"},
        {"//example.com/", "relative URL without a base"},
        {"1https://example.com/", "relative URL without a base"},
        {"--share", "relative URL without a base"},
        {"https//example.com", "relative URL without a base"},
        {"https://", "empty host"},
        {"https:", "empty host"},
        {"https://:443", "empty host"},
        {"https://?q", "empty host"},
        {"https://#top", "empty host"},
        {"https://user@", "empty host"},
        {"https://user@/", "empty host"},
        {"https://\xC2\xAD/", "empty host", true},  // a soft hyphen maps to nothing
        {"a://:1", "empty host"},
        {"a://user@/", "empty host"},
        {"https://example.com:8a/", "invalid port number"},
        {"https://example.com:-1/", "invalid port number"},
        {"https://example.com:65536/", "invalid port number"},
        {"https://example.com:99999999999999999999/", "invalid port number"},
        {"https://1.2.3.4.5", "invalid IPv4 address"},
        {"https://256.0.0.1", "invalid IPv4 address"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"https://0x100000000/", "invalid IPv4 address"},
        {"https://09/", "invalid IPv4 address"},  // "0" starts octal
        {"https://example.1/", "invalid IPv4 address"},
        {"https://[::1", "invalid IPv6 address"},
        {"https://[1:2]/", "invalid IPv6 address"},
        {"https://[::1::2]/", "invalid IPv6 address"},
        {"https://[::1.2.3.04]/", "invalid IPv6 address"},
        {"a://[x]/", "invalid IPv6 address"},
        {"https://a b/", "invalid domain character"},
        {"https://a%20b/", "invalid domain character"},
        {"https://a%25b/", "invalid domain character"},
        {"https://a%00b/", "invalid domain character"},
        {"https://a<b/", "invalid domain character"},
        {"https://a^b/", "invalid domain character"},
        {"https://a|b/", "invalid domain character"},
        {"file://a%20b/x", "invalid domain character"},
        {"a://a b/", "invalid domain character"},
        {"a://a<b/", "invalid domain character"},
        {"https://%ff/", "invalid international domain name"},
        {"https://\xFF/", "invalid international domain name"},
        {"https://\xE2\x80\x8D.example/", "invalid international domain name"},  // bare ZWJ
        {"https://\xD9\x8A" "a/", "invalid international domain name", true},      // bidi rule
        {"https://xn--a.\xC3\x9F/", "invalid international domain name", true},   // bad Punycode
    };
    int left = 0;
    for (const auto& c : cases) {
        if (c.exact_idna_only && !uts46_is_exact()) {
            ++left;
            continue;
        }
        auto url = parse_absolute_url(c.input);
        if (url.ok()) {
            ADD_FAILURE() << "\"" << c.input << "\" parsed as " << url->href();
            continue;
        }
        EXPECT_EQ(url.error().message(), c.message) << "input \"" << c.input << "\"";
        EXPECT_TRUE(url.error().causes().empty()) << "input \"" << c.input << "\"";
    }
    if (left > 0) std::printf("[count] url failures: %d cases need an exact UTS #46 converter, not this one\n", left);
}

struct HrefCase {
    std::string input;
    std::string href;
};

TEST(UrlTest, HrefIsTheNormalisedForm) {
    const HrefCase cases[] = {
        {"HTTPS://EXAMPLE.COM:443", "https://example.com/"},
        {"https://example.com:0443/", "https://example.com/"},
        {"https://example.com:8443/x", "https://example.com:8443/x"},
        {"https://example.com/a/b", "https://example.com/a/b"},
        {"https://example.com/a/b/", "https://example.com/a/b/"},
        {"https://example.com?", "https://example.com/?"},
        {"https://example.com#", "https://example.com/#"},
        {"https://user:pa ss@example.com/", "https://user:pa%20ss@example.com/"},
        {"https://:@example.com/", "https://example.com/"},
        {" \x01https://exa\tmple.com/\n\x1F ", "https://example.com/"},
        {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"https://[0:0:0:0:0:0:0:1]:443/", "https://[::1]/"},
        {"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
        {"https://x/a/./b/../c/%2e%2E/d", "https://x/a/d"},
        {"https://x/a/..", "https://x/"},
        {"https://x/a b?c d#e f", "https://x/a%20b?c%20d#e%20f"},
        {"https://x/?'", "https://x/?%27"},
        {"a://x/?'", "a://x/?'"},
        {"https://B\xC3\xBC" "cher.de/", "https://xn--bcher-kva.de/"},
        {"https://example.com/\xFF", "https://example.com/%EF%BF%BD"},
        {"file:///C|/../x", "file:///C:/x"},
        {"file://localhost/x", "file:///x"},
        {"mailto:Joe@Example.COM", "mailto:Joe@Example.COM"},
        {"a:/.//p", "a:/.//p"},
    };
    for (const auto& c : cases) {
        auto url = parse_absolute_url(c.input);
        if (!url.ok()) {
            ADD_FAILURE() << "\"" << c.input << "\" failed: " << url.error().message();
            continue;
        }
        EXPECT_EQ(url->href(), c.href) << "input \"" << c.input << "\"";
    }
}

TEST(UrlTest, FieldsHoldTheParts) {
    auto url = parse_absolute_url("HTTPS://us%65r:p%40ss@Example.COM:8443/a/b?q=1#top");
    ASSERT_TRUE(url.ok()) << url.error().message();
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "us%65r");
    EXPECT_EQ(url->password, "p%40ss");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(url->opaque_path.has_value());
    EXPECT_EQ(url->query, "q=1");
    EXPECT_EQ(url->fragment, "top");
}

TEST(UrlTest, EmptyQueryAndFragmentArePresent) {
    auto plain = parse_absolute_url("https://example.com");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->path, std::vector<std::string>{""});
    EXPECT_FALSE(plain->query.has_value());
    EXPECT_FALSE(plain->fragment.has_value());
    EXPECT_FALSE(plain->port.has_value());

    auto query = parse_absolute_url("https://example.com?");
    ASSERT_TRUE(query.ok());
    EXPECT_EQ(query->query, "");
    EXPECT_FALSE(query->fragment.has_value());

    auto fragment = parse_absolute_url("https://example.com#");
    ASSERT_TRUE(fragment.ok());
    EXPECT_FALSE(fragment->query.has_value());
    EXPECT_EQ(fragment->fragment, "");
}

TEST(UrlTest, CredentialsSplitAtTheFirstColon) {
    const struct {
        std::string input, username, password;
    } cases[] = {
        {"https://user@example.com/", "user", ""},
        {"https://:secret@example.com/", "", "secret"},
        {"https://a:b:c@example.com/", "a", "b%3Ac"},
        {"https://a@b@example.com/", "a%40b", ""},
    };
    for (const auto& c : cases) {
        auto url = parse_absolute_url(c.input);
        ASSERT_TRUE(url.ok()) << c.input;
        EXPECT_EQ(url->username, c.username) << c.input;
        EXPECT_EQ(url->password, c.password) << c.input;
        EXPECT_EQ(url->host, "example.com") << c.input;
    }
}

TEST(UrlTest, OpaquePathKeepsItsText) {
    auto url = parse_absolute_url("mailto:Joe@Example.COM?subject=Hi");
    ASSERT_TRUE(url.ok());
    EXPECT_FALSE(url->host.has_value());
    EXPECT_EQ(url->opaque_path, "Joe@Example.COM");
    EXPECT_TRUE(url->path.empty());
    EXPECT_EQ(url->query, "subject=Hi");
}

}  // namespace
}  // namespace qbt::url
