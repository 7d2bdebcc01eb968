// The HTTPS client against a real qbt-sync-server on 127.0.0.1; this test
// program trusts the public roots plus the build's test CA.
#include "net/http_client.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"
#include "support/transport_text.hpp"

namespace qbt::net {
namespace {

using namespace std::chrono_literals;
using qbt::testing::LoggedRequest;
using qbt::testing::SyncServer;
using qbt::testing::TempDir;
using qbt::testing::is_transport_text;
using Clock = std::chrono::steady_clock;

// Joining this to a std::string takes an explicit std::string(pack_path), as the URLs put together
// by hand below do.
constexpr std::string_view pack_path = "/v1/packs/Quorbit_Shared";

using testing::ScopedEnv;

// A proxy set in the environment would take our loopback requests elsewhere.
class HttpClientTest : public ::testing::Test {
protected:
    // As a fixture member the array is set up before a test body runs and torn down after it, so a
    // test that wants a proxy puts its own ScopedEnv on top. Both spellings are listed because
    // libcurl looks these variables up in lower and in upper case.
    ScopedEnv no_proxy_vars[6] = {{"https_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                                  {"all_proxy", std::nullopt},   {"ALL_PROXY", std::nullopt},
                                  {"no_proxy", std::nullopt},    {"NO_PROXY", std::nullopt}};
    // GoogleTest builds a new fixture object for each test, so no files are shared between tests.
    // The fixture outlives the locals of the test body, so the servers started there are gone
    // before the folder is.
    TempDir dir;

    // A pack file of `size` bytes; returns its path.
    std::string pack_file(std::size_t size) {
        std::string text = "{\"pack\":\"Quorbit_Shared\",\"pad\":\"";
        // The opening text is 32 characters and the closing quote and brace are 2 more, so a size
        // of 100 takes 66 fill characters. The subtraction is unsigned: a size below 34 would wrap
        // round to a huge count, so ask for 34 or more.
        text.append(size - text.size() - 2, 'x');
        text += "\"}";
        // A second call overwrites the same pack.json. Tests that start several servers therefore
        // ask for the same size each time, and tests that check a body read this file back as the
        // expected text.
        qbt::testing::write_file(dir / "pack.json", text);
        return (dir / "pack.json").string();
    }

    // Each call builds a new client, which starts with no kept connection. Tests about reuse must
    // hold on to one client instead of calling this again.
    static std::unique_ptr<HttpClient> client(Limits limits = {}) {
        auto c = build_http_client(limits);
        // ASSERT_NE cannot be used in a function that returns a value, so a null client is
        // recorded here but still returned. Tests that keep the client assert on it before its
        // first use.
        EXPECT_NE(c, nullptr);
        return c;
    }
};

Request get(std::string url, std::size_t max_body = 1 << 20) {
    Request r;
    r.url = std::move(url);
    r.max_body = max_body;
    return r;
}

// Unlike get, this leaves max_body at whatever a new Request starts with.
Request post(std::string url, std::string body, std::vector<Header> headers = {}) {
    Request r;
    r.method = Method::post;
    r.url = std::move(url);
    r.body = std::move(body);
    r.content_type = "application/json";
    r.headers = std::move(headers);
    return r;
}

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
    // reads back which it was. The socket never listens, so once it is closed a connection to that
    // port is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A certificate authority of its own with the very name of the build's test
// CA but another key, and a certificate for 127.0.0.1 and localhost that it
// signed: nothing the program trusts vouches for it. Returns the paths of
// the server certificate and its key.
std::pair<std::string, std::string> impostor_server_cert(const TempDir& dir) {
    auto path = [&](const char* name) { return (dir / name).string(); };
    // One file serves all three commands. The self-signed certificate takes its name from [dn] and
    // its extensions from [ca]; the signing step asks for [server] by name. The alternative names
    // match the hosts the tests connect to, so a refusal comes from the unknown issuer and not
    // from a wrong host name.
    qbt::testing::write_file(dir / "impostor.cnf",
                             "[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ca\n"
                             "[dn]\nCN = qbt-companion test CA\n"
                             "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign\n"
                             "subjectKeyIdentifier = hash\n"
                             "[server]\nbasicConstraints = critical,CA:FALSE\nsubjectAltName = "
                             "IP:127.0.0.1,DNS:localhost\nauthorityKeyIdentifier = keyid\n");
    // With -nodes the keys are written unencrypted, so no command stops to ask for a passphrase.
    std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with_ec = [&](std::vector<std::string> argv) {
        // The key options go in after the first three words: "openssl req -x509 -config ..."
        // becomes "openssl req -x509 -newkey ec ... -config ...". A command passed in here needs
        // at least three words.
        argv.insert(argv.begin() + 3, ec.begin(), ec.end());
        return argv;
    };
    qbt::testing::ProcessOptions quiet{qbt::testing::clean_env(dir.path().string()), "", 30s};
    // The order matters: the first command makes the authority's key and certificate, the second
    // the server's key and signing request, and the third reads the files of both to sign. The
    // fixed serial number saves keeping a serial file.
    for (auto argv : std::vector<std::vector<std::string>>{
             with_ec({QBT_OPENSSL_PATH, "req", "-x509", "-config", path("impostor.cnf"), "-days", "2", "-keyout",
                      path("impostor-ca.key"), "-out", path("impostor-ca.pem")}),
             with_ec({QBT_OPENSSL_PATH, "req", "-new", "-config", path("impostor.cnf"), "-subj", "/CN=localhost",
                      "-keyout", path("impostor.key"), "-out", path("impostor.csr")}),
             {QBT_OPENSSL_PATH, "x509", "-req", "-in", path("impostor.csr"), "-CA", path("impostor-ca.pem"),
              "-CAkey", path("impostor-ca.key"), "-set_serial", "2", "-days", "2", "-extfile", path("impostor.cnf"),
              "-extensions", "server", "-out", path("impostor.pem")}}) {
        auto made = qbt::testing::run_process(argv, quiet);
        EXPECT_EQ(made.exit_code, 0) << made.err;
    }
    return {path("impostor.pem"), path("impostor.key")};
}

// A socket listening on 127.0.0.1 at a port the system picks; `port` gets it.
int listen_on_loopback(int& port) {
    // The caller owns the returned descriptor. Both server classes below close it in their
    // destructors after joining the thread that accepts on it.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // Converted to host byte order, so that it can go straight into a URL.
    port = ntohs(a.sin_port);
    return listener;
}

// A plain HTTP server on 127.0.0.1 that answers every request with the same
// bytes and closes the connection: for heads the reference server never
// sends, such as a length far above what follows.
class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(std::string answer) : answer_(std::move(answer)) {
        // The socket must be listening before the thread starts, as serve polls it at once. It
        // also means a client may connect as soon as the constructor returns: the system queues
        // the connection until it is accepted.
        listener_ = listen_on_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag is looked at between connections, so an exchange under way is finished first and an
    // idle server ends within one 50 ms poll. Closing the listener after the join keeps the thread
    // from polling a descriptor that is closed or already given to something else.
    ~ScriptedHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The short timeout brings the loop back to the stop flag; a plain accept would block
            // until a client came and the destructor would wait with it.
            if (::poll(&waiting, 1, 50) != 1) continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            std::string seen;
            char buf[4096];
            ssize_t got;
            // Reads up to the blank line that ends the request head, which may arrive in several
            // pieces. A request body would not be waited for, so this server suits GET requests.
            while (seen.find("\r\n\r\n") == std::string::npos && (got = ::read(client, buf, sizeof buf)) > 0)
                seen.append(buf, static_cast<std::size_t>(got));
            // The client may stop reading and close first: no SIGPIPE then.
            for (std::size_t sent = 0; sent < answer_.size();) {
                // send may take just part of the bytes, so the loop goes on from where it stopped.
                ssize_t n = ::send(client, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                // A client that has reached its body limit may close early; the rest of the answer
                // is dropped and the server moves on to the next connection.
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    // Set by the test's thread and read by the serving thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Bytes that differ along their length, so that a piece out of place shows.
std::string numbered_bytes(std::size_t size) {
    std::string out;
    // The loop appends while the text is shorter than size, and a piece such as "99999," is at
    // most 6 bytes, so it overshoots by 5 bytes at most. The 8 spare bytes keep the string from
    // being moved while it grows.
    out.reserve(size + 8);
    // Gives "0,1,2," and so on. The numbers start over after 99999, so the text repeats after
    // 588,890 bytes; up to there its position can be told from its content.
    for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i % 100000) + ',';
    out.resize(size);
    return out;
}

TEST_F(HttpClientTest, SendsExactlyTheIntendedRequestLinesAndHeaders) {
    SyncServer server({"--pack", pack_file(100)});
    auto c = client();
    ASSERT_TRUE(c);
    std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    std::string big(2 << 20, ' ');  // libcurl would ask "Expect: 100-continue" for this one

    struct Case {
        Request request;
        std::vector<std::string> lines;  // request line, then every header line
    };
    // Each list is compared whole and in order, so a header that is extra, missing or moved fails
    // the test. The walks body is 23 characters long, which is where its Content-Length comes
    // from.
    const Case cases[] = {
        {get(server.url(pack_path)),
         {"GET /v1/packs/Quorbit_Shared HTTP/1.1", host, "User-Agent: qbt-companion/0.1.0", "Accept: */*"}},
        {[&] {
             Request r = get(server.url(pack_path));
             // get takes no headers, so a lambda called on the spot adds them and the table can
             // stay const.
             r.headers = {{"If-None-Match", "\"abc\""}};
             return r;
         }(),
         {"GET /v1/packs/Quorbit_Shared HTTP/1.1", host, "User-Agent: qbt-companion/0.1.0", "Accept: */*",
          "If-None-Match: \"abc\""}},
        {[&] {
             Request r = get(server.url(pack_path));
             // libcurl leaves out a header given as "Name:" with nothing after it, and wants
             // "Name;" to send an empty one. This case checks that an empty value still goes out
             // as a header line and does not vanish.
             r.headers = {{"If-None-Match", ""}};
             return r;
         }(),
         {"GET /v1/packs/Quorbit_Shared HTTP/1.1", host, "User-Agent: qbt-companion/0.1.0", "Accept: */*",
          "If-None-Match:"}},
        {post(server.url("/v1/walks"), R"({"schema":1,"walks":[]})",
              {{"X-QBT-Client", "{0f8fad5b-d9cb-469f-a165-70867728950e}"}}),
         {"POST /v1/walks HTTP/1.1", host, "User-Agent: qbt-companion/0.1.0", "Accept: */*",
          "X-QBT-Client: {0f8fad5b-d9cb-469f-a165-70867728950e}", "Content-Type: application/json",
          "Content-Length: 23"}},
        {post(server.url("/v1/notes"), big, {{"X-QBT-Client", "c"}}),
         {"POST /v1/notes HTTP/1.1", host, "User-Agent: qbt-companion/0.1.0", "Accept: */*", "X-QBT-Client: c",
          "Content-Type: application/json", "Content-Length: " + std::to_string(big.size())}},
    };
    for (const Case& c_ : cases) {
        // Only the arrival of an answer counts here; its status is not checked.
        auto response = c->send(c_.request);
        ASSERT_TRUE(response) << response.error().full();
    }
    auto logged = server.requests();
    // The requests went out one after another, so entry i of the log belongs to case i. The count
    // must match before the loop indexes the table with it.
    ASSERT_EQ(logged.size(), std::size(cases));
    for (std::size_t i = 0; i < logged.size(); ++i) {
        std::vector<std::string> lines = {logged[i].request_line};
        lines.insert(lines.end(), logged[i].headers.begin(), logged[i].headers.end());
        EXPECT_EQ(lines, cases[i].lines) << "request " << i;
        // The server's record of the protocol agreed in the TLS handshake. HTTP/2 would send the
        // head as binary frames, and the lines compared above would not exist in that form.
        EXPECT_EQ(logged[i].alpn, "http/1.1") << "request " << i;
    }
}

TEST_F(HttpClientTest, HandsRedirectsAndOtherStatusesBackUnfollowed) {
    for (int status : {301, 302, 308, 404, 503, 599}) {
        // The status is fixed when the server starts, so each one needs a server of its own.
        SyncServer server({"--status", "packs=" + std::to_string(status)});
        auto c = client();
        ASSERT_TRUE(c);
        auto response = c->send(get(server.url(pack_path)));
        ASSERT_TRUE(response) << response.error().full();
        EXPECT_EQ(response->status, status);
        if (status < 400) {
            EXPECT_EQ(response->header("location"), "/v1/moved");
        }
        // The Location is a path on this same server, so a client that followed it would show up
        // here as a second request.
        EXPECT_EQ(server.requests().size(), 1u) << status;
    }
}

TEST_F(HttpClientTest, UnreachablePortFailsSendingWithCauses) {
    int port = closed_port();
    auto c = client();
    ASSERT_TRUE(c);
    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/v1/walks";
    auto response = c->send(post(url, "{}"));
    ASSERT_FALSE(response);
    const Error& e = response.error();
    EXPECT_EQ(e.message(), "error sending request for url (" + url + ")");
    // Stops the test on a wrong count, as the next lines index both causes: the general one first,
    // then the detail.
    ASSERT_EQ(e.causes().size(), 2u) << e.full();
    EXPECT_TRUE(is_transport_text(e.causes()[0]));
    EXPECT_TRUE(is_transport_text(e.causes()[1]));
    EXPECT_NE(e.causes()[1].find(std::to_string(port)), std::string::npos) << "the detail names the port";
}

TEST_F(HttpClientTest, ChecksTheHostNameAgainstTheCertificate) {
    // A certificate from the trusted test CA, but for another name.
    auto ca = qbt::testing::test_ca_dir();
    std::string key = (dir / "other.key").string(), csr = (dir / "other.csr").string(),
                cert = (dir / "other.pem").string(), ext = (dir / "ext.cnf").string();
    qbt::testing::write_file(ext, "subjectAltName = DNS:other.example\n");
    qbt::testing::ProcessOptions quiet{qbt::testing::clean_env(dir.path().string()), "", 30s};
    for (auto argv : std::vector<std::vector<std::string>>{
             {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-subj", "/CN=other.example", "-keyout", key, "-out", csr},
             {"openssl", "x509", "-req", "-in", csr, "-CA", (ca / "ca.pem").string(), "-CAkey",
              (ca / "ca.key").string(), "-set_serial", "7", "-days", "2", "-extfile", ext, "-out", cert}}) {
        // The "openssl" in the lists above is a placeholder: the loop works on a copy of each
        // command and puts in the program path the build was set up with.
        argv[0] = QBT_OPENSSL_PATH;
        auto made = qbt::testing::run_process(argv, quiet);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    SyncServer other({"--cert", cert, "--key", key, "--pack", pack_file(100)});
    // client() gives a new client each time, so this request needs a new connection and the
    // certificate is checked again.
    auto refused = client()->send(get(other.url(pack_path)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "error sending request for url (" + other.url(pack_path) + ")");
    ASSERT_FALSE(refused.error().causes().empty());
    EXPECT_TRUE(is_transport_text(refused.error().causes()[0]));
    // An empty log shows that the client gave up during the handshake, before it sent a request
    // line or header to the wrong host.
    EXPECT_TRUE(other.requests().empty());

    // The build's own server certificate names both 127.0.0.1 and localhost.
    SyncServer server({"--pack", pack_file(100)});
    // An address is matched against a certificate's IP entries and a name against its DNS entries,
    // so both kinds are tried on one server.
    for (std::string host : {"127.0.0.1", "localhost"}) {
        auto response = client()->send(get("https://" + host + ":" + std::to_string(server.port()) +
                                           std::string(pack_path)));
        ASSERT_TRUE(response) << host << ": " << response.error().full();
        EXPECT_EQ(response->status, 200);
    }
}

TEST_F(HttpClientTest, StallBeforeTheHeadFailsAfterTheHeadLimit) {
    SyncServer server({"--stall-head", "10"});
    // Only the head limit is short. The others are far longer, so a failure after about a second
    // can come from no other limit.
    auto c = client({.connect = 8000ms, .head = 1000ms, .body_read = 8000ms});
    ASSERT_TRUE(c);
    auto start = Clock::now();
    auto response = c->send(post(server.url("/v1/walks"), R"({"schema":1,"walks":[]})", {{"X-QBT-Client", "c"}}));
    auto took = Clock::now() - start;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message(), "error sending request for url (" + server.url("/v1/walks") + ")");
    ASSERT_EQ(response.error().causes().size(), 2u) << response.error().full();
    EXPECT_TRUE(is_transport_text(response.error().causes()[0]));
    // The text carries the limit that ran out, so 1000 here follows from the head limit set above.
    EXPECT_EQ(response.error().causes()[1], "operation timed out after 1000 milliseconds waiting for the response head");
    EXPECT_GE(took, 1000ms);
    // Well below the 8000 ms of the other two limits: had one of those ended the wait, this would
    // fail.
    EXPECT_LT(took, 5000ms);
}

TEST_F(HttpClientTest, BodyLimitAppliesToEachWaitNotToTheWholeBody) {
    SyncServer stalling({"--pack", pack_file(1000), "--stall-body", "10"});
    SyncServer trickling({"--pack", pack_file(1000), "--trickle", "0.15"});
    // Both halves of the test use these limits. The trickling server's gaps of 150 ms fit into 600
    // ms four times over, while its whole body takes longer than the head and body limits alike.
    Limits limits{.connect = 8000ms, .head = 1000ms, .body_read = 600ms};

    auto start = Clock::now();
    auto stalled = client(limits)->send(get(stalling.url(pack_path)));
    auto took = Clock::now() - start;
    // The head arrived in time, so send succeeds and the response keeps its status; the timeout is
    // reported beside it in body_failure.
    ASSERT_TRUE(stalled) << stalled.error().full();
    EXPECT_EQ(stalled->status, 200);
    ASSERT_TRUE(stalled->body_failure);
    EXPECT_EQ(stalled->body_failure->message(), "error reading response body for url (" + stalling.url(pack_path) + ")");
    ASSERT_EQ(stalled->body_failure->causes().size(), 2u) << stalled->body_failure->full();
    EXPECT_TRUE(is_transport_text(stalled->body_failure->causes()[0]));
    EXPECT_EQ(stalled->body_failure->causes()[1], "operation timed out after 600 milliseconds waiting for the response body");
    EXPECT_LT(took, 5000ms);

    // Ten pieces 150 ms apart: longer in all than either limit, yet read whole.
    start = Clock::now();
    auto trickled = client(limits)->send(get(trickling.url(pack_path)));
    took = Clock::now() - start;
    ASSERT_TRUE(trickled) << trickled.error().full();
    EXPECT_EQ(trickled->body, qbt::testing::read_file(dir / "pack.json"));
    EXPECT_FALSE(trickled->body_failure);
    // Shows that the server really did trickle. If the body had come at once, the checks above
    // would pass without testing the limit.
    EXPECT_GT(took, 1000ms);
}

TEST_F(HttpClientTest, DroppedConnectionFailsSendingOrReadingByWhereItDrops) {
    struct Case {
        const char* drop;
        const char* message;
    };
    // Before the head there is no response; after it, the response stands
    // with its status and the failure is the body's.
    for (Case c : {Case{"head", "error sending request for url ("},
                   Case{"body", "error reading response body for url ("}}) {
        SyncServer server({"--pack", pack_file(1000), "--drop", std::string("packs=") + c.drop});
        auto response = client()->send(get(server.url(pack_path)));
        // Points into response, wherever the error sits in this case, so that one set of checks
        // serves both. It must not be used beyond this round of the loop.
        const Error* failure = nullptr;
        // The string_view makes this a comparison of text; two plain character pointers would be
        // compared by address.
        if (std::string_view(c.drop) == "head") {
            ASSERT_FALSE(response);
            failure = &response.error();
        } else {
            ASSERT_TRUE(response) << response.error().full();
            EXPECT_EQ(response->status, 200);
            ASSERT_TRUE(response->body_failure);
            failure = &*response->body_failure;
        }
        EXPECT_EQ(failure->message(), c.message + server.url(pack_path) + ")");
        ASSERT_FALSE(failure->causes().empty());
        for (const std::string& cause : failure->causes()) EXPECT_TRUE(is_transport_text(cause));
    }
}

TEST_F(HttpClientTest, ConnectLimitEndsAConnectionAttemptThatHangs) {
    // A listener whose queue is full lets new connection attempts hang.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Nobody accepts these connections, so they fill the queue and keep it full until they are
    // closed below.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because some of these connects hang just as the client's will, and a
        // blocking one would hold up the test.
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    // Gives the system time to settle the fillers in the queue before the client makes its own
    // attempt.
    std::this_thread::sleep_for(100ms);

    std::string url = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/v1/walks";
    auto start = Clock::now();
    auto response = client({.connect = 500ms, .head = 5000ms, .body_read = 5000ms})->send(post(url, "{}"));
    auto took = Clock::now() - start;
    // Closed before the checks on the response, since a failing ASSERT returns from the test at
    // once and would leave them open.
    for (int f : fillers) ::close(f);
    ::close(fd);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message(), "error sending request for url (" + url + ")");
    ASSERT_FALSE(response.error().causes().empty());
    EXPECT_TRUE(is_transport_text(response.error().causes()[0]));
    // A connection refused at once would fail as quickly: the attempt waited.
    EXPECT_GE(took, 500ms);
    // Below the 5000 ms of the head and body limits, so it was the connect limit that ended the
    // attempt.
    EXPECT_LT(took, 3000ms);
}

// libcurl takes a line of the head of up to 102,399 bytes, its line ending
// included ("ETag: " and the tag's value make the rest). A longer one fails
// the request as a head too large, not as a lack of memory, and the client
// serves the next request as before.
TEST_F(HttpClientTest, AHeadLineTooLongForTheClientFailsAsAHeadTooLarge) {
    // "ETag: " is 6 bytes and the line ending 2, so a tag of 102,391 makes a line of 102,399, the
    // longest that passes, and 102,392 makes 102,400, the first that does not. The third size is
    // far above. The fourth request, sent last, has no size set for it.
    SyncServer server({"--pack", pack_file(100), "--etag-size", "packs#1=102391", "--etag-size",
                       "packs#2=102392", "--etag-size", "packs#3=200000"});
    auto c = client();
    ASSERT_TRUE(c);
    const std::string url = server.url(pack_path);

    auto longest = c->send(get(url));
    ASSERT_TRUE(longest) << longest.error().full();
    EXPECT_EQ(longest->header("ETag").value_or("").size(), 102391u);
    for (int refused = 0; refused < 2; ++refused) {
        auto response = c->send(get(url));
        ASSERT_FALSE(response) << refused;
        // Comparing full() fixes the whole error: the message, and one cause that stands alone,
        // without the second cause that a failed connection gives.
        EXPECT_EQ(response.error().full(), "error sending request for url (" + url +
                                               ")\n\nCaused by:\n    response header too large (a line of 102400 "
                                               "bytes or more)");
    }
    auto after = c->send(get(url));
    ASSERT_TRUE(after) << after.error().full();
    EXPECT_EQ(after->status, 200);
}

TEST_F(HttpClientTest, KeepsAtMostMaxBodyBytes) {
    SyncServer server({"--pack", pack_file(1000)});
    std::string pack = qbt::testing::read_file(dir / "pack.json");
    auto c = client();
    ASSERT_TRUE(c);
    // The pack is 1000 bytes, so these limits lie below, exactly at and above its size. substr
    // stops at the end of the text, so 1001 and 100000 both expect the whole pack.
    for (std::size_t max_body : {1, 999, 1000, 1001, 100000}) {
        auto response = c->send(get(server.url(pack_path), max_body));
        ASSERT_TRUE(response) << response.error().full();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, pack.substr(0, max_body)) << max_body;
    }
    // A limit of 0 means that no body is wanted. The request still succeeds and the head is kept
    // in full, so the announced length can be read without the body.
    auto unwanted = c->send(get(server.url(pack_path), 0));
    ASSERT_TRUE(unwanted) << unwanted.error().full();
    EXPECT_EQ(unwanted->body, "");
    EXPECT_EQ(unwanted->header("Content-Length"), "1000");
}

// The reference server announces every body's length: the body comes whole
// into room taken once (grown by doubling, 1,500,000 bytes would end in a
// buffer of 1,572,864 or more).
TEST_F(HttpClientTest, ReadsABodyAnnouncedByContentLengthWholeIntoOneBuffer) {
    SyncServer server({"--pack", pack_file(1500000)});
    std::string pack = qbt::testing::read_file(dir / "pack.json");
    auto response = client()->send(get(server.url(pack_path), 16 << 20));
    ASSERT_TRUE(response) << response.error().full();
    EXPECT_EQ(response->header("Content-Length"), "1500000");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 1.5 million
    // bytes.
    EXPECT_TRUE(response->body == pack);
    EXPECT_FALSE(response->body_failure);
    // The 64 bytes allow for rounding by the string or its allocator; a buffer grown by doubling
    // would be over by 72,864 bytes or more.
    EXPECT_LT(response->body.capacity(), pack.size() + 64);
}

// Whatever length a head announces, no more than max_body bytes are kept or
// set aside: a body longer than the limit still ends after max_body bytes,
// the sign its caller reads as too large. Bodies without a length, or with
// one that holds, come whole.
TEST_F(HttpClientTest, AnnouncedLengthsAboveTheLimitAreNeverAllocated) {
    constexpr std::size_t kLimit = 1 << 20;
    // 100 bytes above the limit, so a client that stops at the right place can be told from one
    // that keeps everything.
    std::string big = numbered_bytes(kLimit + 100);
    std::string small = numbered_bytes(300000);
    auto chunked = [](const std::string& body) {
        std::string out;
        // Cuts the body into chunks of 100,000 bytes, each after its length in hexadecimal:
        // 300,000 bytes become three chunks headed 186a0. The chunk of length 0 added at the end
        // marks the end of the body.
        for (std::size_t at = 0; at < body.size(); at += 100000) {
            std::string piece = body.substr(at, 100000);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            out += size + piece + "\r\n";
        }
        return out + "0\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string answer;
        std::string body;  // what the response holds
    };
    // In the first case far fewer bytes follow than the head announces. The client reaches its
    // limit of 1,048,576 before the connection closes, so the shortfall never shows and no body
    // failure is expected.
    const Case cases[] = {
        {"a terabyte announced", "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n" + big,
         big.substr(0, kLimit)},
        {"one byte more than the limit",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big,
         big.substr(0, kLimit)},
        {"no length, chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(small), small},
        {"no length, up to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + small, small},
        {"the length that follows",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(small.size()) + "\r\n\r\n" + small, small},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server(c.answer);
        auto response = client()->send(get(server.url(pack_path), kLimit));
        ASSERT_TRUE(response) << c.name << ": " << response.error().full();
        EXPECT_EQ(response->status, 200) << c.name;
        EXPECT_FALSE(response->body_failure) << c.name;
        EXPECT_TRUE(response->body == c.body) << c.name << ": " << response->body.size() << " bytes";
        // Leaves room for a buffer that grows in steps up to the limit, but not for one sized by
        // the announced terabyte.
        EXPECT_LT(response->body.capacity(), 2 * kLimit) << c.name;
    }
}

// The roots are read once for the client's whole life, yet every new
// connection is checked against all of them: different servers, the same
// server after its connection was closed, and a server whose certificate
// comes from an impostor of the test CA (the same name, another key),
// refused before and after connections that were trusted.
TEST_F(HttpClientTest, EveryNewConnectionIsCheckedAgainstTheSameRoots) {
    auto [impostor_cert, impostor_key] = impostor_server_cert(dir);
    SyncServer first({"--pack", pack_file(100)});
    SyncServer second({"--pack", pack_file(100)});
    SyncServer impostor({"--cert", impostor_cert, "--key", impostor_key, "--pack", pack_file(100)});
    auto c = client();
    ASSERT_TRUE(c);
    // What a connection that cannot be made at all fails with, which a
    // refused certificate must not give.
    auto unreachable = c->send(get("https://127.0.0.1:" + std::to_string(closed_port()) + std::string(pack_path)));
    ASSERT_FALSE(unreachable);
    ASSERT_FALSE(unreachable.error().causes().empty());
    std::vector<std::string> refusal;  // the causes of the first refusal

    struct Step {
        const SyncServer* server;
        bool close_first;  // close the kept connections before this request
        bool trusted;
    };
    // The impostor comes first, before any trusted connection, then after both good servers, then
    // right after a close. The first server is asked in steps 1, 4 and 5 and the second in steps 2
    // and 7, counting from 0; the checks on their logs below rely on this order.
    const Step steps[] = {{&impostor, false, false}, {&first, false, true},  {&second, false, true},
                          {&impostor, false, false}, {&first, false, true},  {&first, true, true},
                          {&impostor, true, false},  {&second, false, true}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        // Drops the kept connections but not the client, so the next request has to go through a
        // new handshake with the roots read before.
        if (step.close_first) c->close_connections();
        std::string url = step.server->url(pack_path);
        auto response = c->send(get(url));
        if (step.trusted) {
            ASSERT_TRUE(response) << "step " << i << ": " << response.error().full();
            EXPECT_EQ(response->status, 200) << "step " << i;
        } else {
            ASSERT_FALSE(response) << "step " << i;
            EXPECT_EQ(response.error().message(), "error sending request for url (" + url + ")");
            const auto& causes = response.error().causes();
            ASSERT_EQ(causes.size(), 2u) << response.error().full();
            EXPECT_TRUE(is_transport_text(causes[0]));
            EXPECT_TRUE(is_transport_text(causes[1]));
            // A different first cause from that of the closed port shows that the connection was
            // made and then refused, and not that it could not be made.
            EXPECT_NE(causes[0], unreachable.error().causes()[0]) << response.error().full();
            // Later refusals are held against the first one, so a check that began to fail for
            // another reason after a trusted connection or a close would show.
            if (refusal.empty()) refusal = causes;
            EXPECT_EQ(causes, refusal) << "step " << i;
        }
    }
    EXPECT_TRUE(impostor.requests().empty());
    // Each server's first request opened a connection; the first server's
    // second one reused it, its third (after the close) opened another.
    auto first_log = first.requests();
    // A wrong count must stop the test here, as the next lines index three entries.
    ASSERT_EQ(first_log.size(), 3u);
    EXPECT_EQ(first_log[1].connection, first_log[0].connection);
    EXPECT_NE(first_log[2].connection, first_log[0].connection);
    // Steps 2 and 7 reached the second server, the latter after the kept connections were closed.
    EXPECT_EQ(second.requests().size(), 2u);
}

TEST_F(HttpClientTest, ReusesItsConnectionUnlessABodyWasCutShort) {
    SyncServer server({"--pack", pack_file(1000)});
    auto c = client();
    ASSERT_TRUE(c);
    std::string walks = R"({"schema":1,"walks":[]})";
    std::vector<Header> id = {{"X-QBT-Client", "c"}};
    ASSERT_TRUE(c->send(get(server.url(pack_path))));
    ASSERT_TRUE(c->send(post(server.url("/v1/walks"), walks, id)));  // body drained
    ASSERT_TRUE(c->send(get(server.url(pack_path), 0)));               // body drained
    ASSERT_TRUE(c->send(get(server.url(pack_path), 10)));              // body cut: connection closed
    ASSERT_TRUE(c->send(post(server.url("/v1/walks"), walks, id)));
    auto logged = server.requests();
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[1].connection, logged[0].connection);
    EXPECT_EQ(logged[2].connection, logged[0].connection);
    // The cut request itself still used the old connection. Its 990 unread bytes would come ahead
    // of the next answer, which is why only the request after it needs a new one.
    EXPECT_EQ(logged[3].connection, logged[0].connection);
    EXPECT_NE(logged[4].connection, logged[0].connection);
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldBreakTheRequest) {
    SyncServer server;
    auto c = client();
    ASSERT_TRUE(c);
    // The first two values would start a new header line within the request; the other two names,
    // one with a space and one empty, are not valid header names.
    for (Header bad : {Header{"X-QBT-Client", "a\r\nX-Other: b"}, Header{"X-QBT-Client", "a\nb"},
                       Header{"Bad Name", "a"}, Header{"", "a"}}) {
        auto response = c->send(post(server.url("/v1/walks"), "{}", {bad}));
        ASSERT_FALSE(response) << bad.name;
        EXPECT_EQ(response.error().message(), "error sending request for url (" + server.url("/v1/walks") + ")");
    }
    // The bad header fails the request before anything is sent. It is not stripped or repaired on
    // the way.
    EXPECT_TRUE(server.requests().empty());
}

// A stand-in HTTP proxy on loopback that opens CONNECT tunnels: it answers
// with a head of its own, then relays bytes both ways until either side
// closes. It records the request line of each CONNECT.
class TunnelProxy {
public:
    TunnelProxy() {
        listener_ = listen_on_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The accepting thread is joined first because it is the one that adds to tunnels_; after that
    // the list can no longer change and its threads can be joined. They look at the same flag at
    // least every 50 ms while relaying.
    ~TunnelProxy() {
        stop_ = true;
        thread_.join();
        for (auto& t : tunnels_) t.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::vector<std::string> connect_lines() {
        // Returns a copy made under the lock, so the caller can read it while tunnels go on adding
        // lines.
        std::lock_guard lock(mutex_);
        return connect_lines_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) != 1) continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            // A tunnel per connection: the client keeps idle ones open.
            tunnels_.emplace_back([this, client] {
                tunnel(client);
                ::close(client);
            });
        }
    }

    void tunnel(int client) {
        std::string seen;
        char buf[4096];
        ssize_t got;
        // The client sends nothing more until its CONNECT is answered, so reading up to the blank
        // line takes no bytes of the TLS handshake that follows.
        while (seen.find("\r\n\r\n") == std::string::npos && (got = ::read(client, buf, sizeof buf)) > 0)
            seen.append(buf, static_cast<std::size_t>(got));
        std::string line = seen.substr(0, seen.find("\r\n"));
        {
            // The line is stored before the tunnel is opened, so by the time a client has its
            // answer the test finds the line here without waiting. The lock ends with this block
            // and is not held while bytes are relayed.
            std::lock_guard lock(mutex_);
            connect_lines_.push_back(line);
        }
        // "CONNECT 127.0.0.1:PORT HTTP/1.1"
        auto colon = line.rfind(':');
        int port = std::atoi(line.c_str() + colon + 1);
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        // Without a server behind it the client gets no answer to its CONNECT, just a closed
        // connection; the thread that called this closes that end.
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(server);
            return;
        }
        // Proxy-Agent marks this head as the proxy's own, so the test can tell whether it leaked
        // into the response the client hands back.
        std::string_view established = "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n";
        (void)!::write(client, established.data(), established.size());
        // The two ends sit side by side so that 1 - i is the other end of end i: what is read from
        // one is written to the other. The bytes are TLS and pass through unread, so the client
        // still checks the real server's certificate.
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!stop_) {
            if (::poll(ends, 2, 50) <= 0) continue;
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                // Hang-ups and errors are let through to the read as well, whose result of 0 or
                // less then ends the tunnel.
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                got = ::read(ends[i].fd, buf, sizeof buf);
                // A write that takes only part of the bytes also ends the tunnel, since going on
                // would leave a gap in the stream.
                if (got <= 0 || ::write(ends[1 - i].fd, buf, static_cast<std::size_t>(got)) != got) closed = true;
            }
            if (closed) break;
        }
        ::close(server);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Guards connect_lines_, which the tunnel threads add to while the test's thread reads it.
    std::mutex mutex_;
    std::vector<std::string> connect_lines_;
    std::vector<std::thread> tunnels_;  // touched by the accepting thread only, until it is joined
    std::thread thread_;
};

TEST_F(HttpClientTest, ProxyVariablesOfTheEnvironmentStayInForce) {
    SyncServer server({"--pack", pack_file(100)});
    SyncServer refusing({"--pack", pack_file(100), "--status", "packs=404"});
    TunnelProxy proxy;
    {
        // Set before the client is built and kept until the end of this block, so it holds for
        // building the client and for its requests alike.
        ScopedEnv proxy_var("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
        auto c = client();
        ASSERT_TRUE(c);
        // The answers are the server's, never the proxy's own to CONNECT.
        auto through_proxy = c->send(get(server.url(pack_path)));
        ASSERT_TRUE(through_proxy) << through_proxy.error().full();
        EXPECT_EQ(through_proxy->status, 200);
        // An ETag can only be the server's, as the proxy's head has none. Lookup ignores case: the
        // same header is read as "ETag" in an earlier test.
        EXPECT_TRUE(through_proxy->header("etag").has_value());
        EXPECT_FALSE(through_proxy->header("proxy-agent").has_value());
        EXPECT_EQ(through_proxy->body, qbt::testing::read_file(dir / "pack.json"));
        auto refused = c->send(get(refusing.url(pack_path)));
        ASSERT_TRUE(refused) << refused.error().full();
        EXPECT_EQ(refused->status, 404);
        auto lines = proxy.connect_lines();
        // The two servers have different ports, so the second request could not use the first
        // tunnel and needed a CONNECT of its own.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1");
        EXPECT_EQ(lines[1], "CONNECT 127.0.0.1:" + std::to_string(refusing.port()) + " HTTP/1.1");

        // https_proxy is still set here, so what is tested is that no_proxy wins over it.
        ScopedEnv bypass("no_proxy", "127.0.0.1");
        // A new client holds no tunnel from the requests above, so it has to choose its route
        // afresh.
        auto direct = client()->send(get(server.url(pack_path)));
        ASSERT_TRUE(direct) << direct.error().full();
        EXPECT_EQ(direct->status, 200);
        // Still the two lines from before: the last request did not pass through the proxy.
        EXPECT_EQ(proxy.connect_lines().size(), 2u);
    }
}

}  // namespace
}  // namespace qbt::net
