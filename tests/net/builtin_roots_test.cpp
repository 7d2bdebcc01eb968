// The client as the released program links it: it trusts the public roots
// built into it and nothing else, whatever the environment says.
#include "net/http_client.hpp"
#include "net/trusted_roots.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"
#include "support/transport_text.hpp"

namespace qbt::net {
namespace {

using namespace std::chrono_literals;
using qbt::testing::SyncServer;
using qbt::testing::TempDir;

Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    r.max_body = 1 << 20;
    return r;
}

// The name OpenSSL looks a CA up by in a certificate folder: "<hash>.0".
std::string hashed_name(const std::filesystem::path& cert, const TempDir& home) {
    auto result = qbt::testing::run_process({QBT_OPENSSL_PATH, "x509", "-hash", "-noout", "-in", cert.string()},
                                            {qbt::testing::clean_env(home.path().string()), "", 30s});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out.substr(0, result.out.find('\n')) + ".0";
}

TEST(BuiltinRootsTest, ListHoldsEveryPublicRootAndNoTestCa) {
    std::string pem(trusted_roots_pem());
    std::string expected;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QBT_ROOTS_DIR))
        if (entry.path().extension() == ".crt") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 100u);
    for (const auto& f : files) {
        expected += qbt::testing::read_file(f);
        if (!expected.ends_with('\n')) expected += '\n';
    }
    EXPECT_TRUE(pem == expected) << "the built-in list differs from the files of " << QBT_ROOTS_DIR;
    EXPECT_EQ(pem.find(qbt::testing::read_file(qbt::testing::test_ca_dir() / "ca.pem")), std::string::npos);
}

TEST(BuiltinRootsTest, RefusesTheTestCaAlsoWhenTheEnvironmentPointsAtIt) {
    TempDir dir;
    auto ca = qbt::testing::test_ca_dir() / "ca.pem";
    auto cert_dir = dir / "certs";
    std::filesystem::create_directories(cert_dir);
    std::filesystem::copy_file(ca, cert_dir / hashed_name(ca, dir));
    SyncServer server;
    std::string url = server.url("/v1/packs/Quorbit_Shared");
    // Port 1 on loopback, where nothing listens: the cause of a connection
    // that failed, which a refused certificate must not give.
    auto unreachable = build_http_client()->send(get("https://127.0.0.1:1/v1/packs/Quorbit_Shared"));
    ASSERT_FALSE(unreachable);
    ASSERT_FALSE(unreachable.error().causes().empty());

    struct Case {
        const char* variable;
        std::string value;
    };
    for (Case c : {Case{nullptr, ""}, Case{"SSL_CERT_FILE", ca.string()}, Case{"SSL_CERT_DIR", cert_dir.string()},
                   Case{"CURL_CA_BUNDLE", ca.string()}}) {
        if (c.variable != nullptr) ::setenv(c.variable, c.value.c_str(), 1);
        auto client = build_http_client();
        ASSERT_TRUE(client);
        auto response = client->send(get(url));
        if (c.variable != nullptr) ::unsetenv(c.variable);
        ASSERT_FALSE(response) << (c.variable ? c.variable : "no variable");
        EXPECT_EQ(response.error().message(), "error sending request for url (" + url + ")");
        ASSERT_EQ(response.error().causes().size(), 2u) << response.error().full();
        EXPECT_TRUE(qbt::testing::is_transport_text(response.error().causes()[0]));
        EXPECT_TRUE(qbt::testing::is_transport_text(response.error().causes()[1]));
        EXPECT_NE(response.error().causes()[0], unreachable.error().causes()[0]) << response.error().full();
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(BuiltinRootsTest, LoadsOnlyTheBuiltInListNoCaFileOrFolder) {
    // libcurl reports the CA file and folder it hands to OpenSSL whenever it
    // has either; with the built-in list as a blob it must report neither.
    SyncServer server;
    std::vector<std::string> trace;
    auto client = build_http_client({}, [&](std::string_view line) { trace.emplace_back(line); });
    ASSERT_TRUE(client);
    (void)client->send(get(server.url("/v1/packs/Quorbit_Shared")));
    bool blob = false;
    for (const auto& line : trace) {
        EXPECT_EQ(line.find("CAfile:"), std::string::npos) << line;
        EXPECT_EQ(line.find("CApath:"), std::string::npos) << line;
        blob = blob || line == "successfully imported CA certificate blob";
    }
    EXPECT_TRUE(blob);
}

}  // namespace
}  // namespace qbt::net
