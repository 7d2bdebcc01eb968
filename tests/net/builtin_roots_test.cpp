// The client as the released program links it: it trusts the public roots
// built into it and nothing else, whatever the environment says.
#include "net/http_client.hpp"
#include "net/trusted_roots.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

// The client reads its roots once a run, so each case is a process of its
// own (net_fetch) that starts with the variable already set, as the program
// would.
TEST(BuiltinRootsTest, RefusesTheTestCaAlsoWhenTheEnvironmentPointsAtIt) {
    TempDir dir;
    auto ca = qbt::testing::test_ca_dir() / "ca.pem";
    auto cert_dir = dir / "certs";
    std::filesystem::create_directories(cert_dir);
    std::filesystem::copy_file(ca, cert_dir / hashed_name(ca, dir));
    SyncServer server;
    std::string url = server.url("/v1/packs/Quorbit_Shared");
    auto fetch = [&](const char* variable, const std::string& value, const std::string& target) {
        qbt::testing::ProcessOptions options{qbt::testing::clean_env(dir.path().string()), "", 30s};
        if (variable != nullptr) options.env[variable] = value;
        return qbt::testing::run_process({QBT_NET_FETCH_PATH, target}, options);
    };
    // Lines of net_fetch's answer: the message, then each cause.
    auto lines = [](const std::string& out) {
        std::vector<std::string> result;
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            result.push_back(out.substr(at, end - at));
        return result;
    };
    // Port 1 on loopback, where nothing listens: the cause of a connection
    // that failed, which a refused certificate must not give.
    auto unreachable = fetch(nullptr, "", "https://127.0.0.1:1/v1/packs/Quorbit_Shared");
    ASSERT_EQ(unreachable.exit_code, 1) << unreachable.out << unreachable.err;
    auto unreachable_lines = lines(unreachable.out);
    ASSERT_GE(unreachable_lines.size(), 2u) << unreachable.out;

    struct Case {
        const char* variable;
        std::string value;
    };
    for (Case c : {Case{nullptr, ""}, Case{"SSL_CERT_FILE", ca.string()}, Case{"SSL_CERT_DIR", cert_dir.string()},
                   Case{"CURL_CA_BUNDLE", ca.string()}}) {
        const char* name = c.variable ? c.variable : "no variable";
        auto result = fetch(c.variable, c.value, url);
        ASSERT_EQ(result.exit_code, 1) << name << ": " << result.out << result.err;
        auto answer = lines(result.out);
        ASSERT_EQ(answer.size(), 3u) << name << ": " << result.out;
        EXPECT_EQ(answer[0], "error sending request for url (" + url + ")");
        EXPECT_TRUE(qbt::testing::is_transport_text(answer[1]));
        EXPECT_TRUE(qbt::testing::is_transport_text(answer[2]));
        EXPECT_NE(answer[1], unreachable_lines[1]) << name << ": " << result.out;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(BuiltinRootsTest, LoadsOnlyTheBuiltInListNoCaFileOrFolder) {
    // libcurl reports the CA file and folder it hands to OpenSSL whenever it
    // has either; given only the built-in list it must report neither. The
    // trace has to reach the handshake for that to mean anything.
    SyncServer server;
    std::vector<std::string> trace;
    auto client = build_http_client({}, [&](std::string_view line) { trace.emplace_back(line); });
    ASSERT_TRUE(client);
    (void)client->send(get(server.url("/v1/packs/Quorbit_Shared")));
    bool handshake = false;
    for (const auto& line : trace) {
        EXPECT_EQ(line.find("CAfile:"), std::string::npos) << line;
        EXPECT_EQ(line.find("CApath:"), std::string::npos) << line;
        handshake = handshake || line.find("TLS handshake, Client hello") != std::string::npos;
    }
    EXPECT_TRUE(handshake);
}

}  // namespace
}  // namespace qbt::net
