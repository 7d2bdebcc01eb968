// What a program linked with qbt_roots_testca trusts: the public roots, then
// the build's test CA.
#include "net/trusted_roots.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"

namespace qbt::net {
namespace {

// The search resumes one character after each match, so overlapping matches count too. `what` must
// not be empty, since that would match at every position.
std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(TrustedRootsTest, TestCaListIsThePublicRootsFollowedByTheTestCa) {
    std::size_t public_roots = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QBT_ROOTS_DIR))
        if (entry.path().extension() == ".crt")
            public_roots += count(qbt::testing::read_file(entry.path()), "-----BEGIN CERTIFICATE-----");
    // Keeps a wrong or empty directory from letting the counts below agree on next to nothing.
    ASSERT_GT(public_roots, 100u);

    std::string_view pem = trusted_roots_pem();
    std::string ca = qbt::testing::read_file(qbt::testing::test_ca_dir() / "ca.pem");
    // Every text ends with an empty string, so the next check needs this one.
    ASSERT_FALSE(ca.empty());
    EXPECT_TRUE(pem.ends_with(ca));
    EXPECT_EQ(count(pem, "-----BEGIN CERTIFICATE-----"), public_roots + 1);
    // One certificate more than public_roots leaves public_roots joins, each with a single newline
    // between the blocks.
    EXPECT_EQ(count(pem, "-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----"), public_roots);
}

}  // namespace
}  // namespace qbt::net
