// qbt-sync-server itself: the answers the program's tests rely on.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "support/process.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"

namespace qbt::net {
namespace {

using namespace std::chrono_literals;
using qbt::testing::SyncServer;
using qbt::testing::TempDir;

constexpr std::string_view pack_path = "/v1/packs/Quorbit_Shared";

// Builds a GET whose kept body is limited to 1 MiB, ample for the small answers here.
Request get(std::string url, std::vector<Header> headers = {}) {
    Request r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.max_body = 1 << 20;
    return r;
}

// The defaults form a request the server accepts, so a test changes just the part it wants
// refused. Headers passed in replace the default list: an empty list sends no client identifier.
Request upload(std::string url, std::string body, std::string content_type = "application/json",
               std::vector<Header> headers = {{"X-QBT-Client", "0f8fad5b-d9cb-469f-a165-70867728950e"}}) {
    Request r;
    r.method = Method::post;
    r.url = std::move(url);
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    r.headers = std::move(headers);
    return r;
}

// A request that gets no answer is recorded as a failure and gives 0, which matches no expected
// status. The check is not fatal because gtest's fatal ones cannot be used in a function that
// returns a value.
int status_of(HttpClient& client, const Request& request) {
    auto response = client.send(request);
    EXPECT_TRUE(response) << response.error().full();
    return response ? response->status : 0;
}

// One walk record the server accepts; `at` tells records apart.
std::string walk_record(int at) {
    // The order of the members matters: the server wants each one in its place and names the first
    // that is not there.
    return R"({"at":)" + std::to_string(at) +
           R"(,"map":14,"sx":51.5,"sy":22.0,"gx":48.25,"gy":30.0,"source":null,"resumed":false,)"
           R"("planYards":120,"planSeconds":61.0,"predicted":63.5,"seconds":70.25,"moving":66.0,"walked":132,)"
           R"("speed":7.0,"mounted":0.0,"replans":1,"version":"0.1.0"})";
}

// The schema comes first here, whereas timings and notes bodies put it after their first list; the
// server refuses a walks body with the two swapped. There are no blanks, so a stored upload can be
// compared byte for byte.
std::string walks_body(int at) { return R"({"schema":1,"walks":[)" + walk_record(at) + "]}"; }

// Goes through the life of a cached pack: fetched once, asked for again with its tag, changed on
// disk, then removed, all with the same server running.
TEST(SyncServerTest, ServesThePackWithAStrongTagAndAnswers304WhenItMatches) {
    TempDir dir;
    auto pack = dir / "pack.json";
    qbt::testing::write_file(pack, R"({"pack":"Quorbit_Shared","version":3})");
    SyncServer server({"--pack", pack.string()});
    auto client = build_http_client();
    ASSERT_TRUE(client);

    auto first = client->send(get(server.url(pack_path)));
    ASSERT_TRUE(first) << first.error().full();
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, R"({"pack":"Quorbit_Shared","version":3})");
    std::string tag(first->header("ETag").value_or(""));
    // Two quotes and at least one character between them; a fatal check, since the lines below
    // look at the first and last character.
    ASSERT_GE(tag.size(), 3u);
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');

    struct Case {
        std::string if_none_match;
        int status;
    };
    // A match anywhere in the list is enough, and the weak form W/ matches too, as If-None-Match
    // compares weakly. "*" matches whatever pack is there, while an empty header matches nothing
    // and gets the full answer.
    const Case cases[] = {{tag, 304}, {"\"other\", " + tag, 304}, {"W/" + tag, 304}, {"*", 304},
                          {"\"other\"", 200}, {"", 200}};
    for (const Case& c : cases) {
        auto response = client->send(get(server.url(pack_path), {{"If-None-Match", c.if_none_match}}));
        ASSERT_TRUE(response) << response.error().full();
        EXPECT_EQ(response->status, c.status) << c.if_none_match;
        // The tag is sent with the 304 as well, so a client can go on using it; only the body is
        // left out.
        EXPECT_EQ(response->header("ETag"), tag);
        EXPECT_EQ(response->body.empty(), c.status == 304);
    }

    // The tag follows the content; other names and a missing file are 404.
    qbt::testing::write_file(pack, R"({"pack":"Quorbit_Shared","version":4})");
    auto changed = client->send(get(server.url(pack_path), {{"If-None-Match", tag}}));
    // The old tag no longer matches, so the file's new content must have been read for this
    // request rather than kept from the start.
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->header("ETag"), tag);
    EXPECT_EQ(status_of(*client, get(server.url("/v1/packs/Other"))), 404);
    // The file disappears while the server runs; the next request finds no pack, and the server
    // still answers.
    std::filesystem::remove(pack);
    EXPECT_EQ(status_of(*client, get(server.url(pack_path))), 404);
}

TEST(SyncServerTest, PadsThePacksTagToTheScriptedSize) {
    TempDir dir;
    auto pack = dir / "pack.json";
    qbt::testing::write_file(pack, R"({"pack":"Quorbit_Shared","version":3})");
    // Request numbers start at 1, so the first request has no fault and shows the tag's natural
    // size.
    SyncServer server({"--pack", pack.string(), "--etag-size", "packs#2=5000", "--etag-size", "packs#3=10"});
    auto client = build_http_client();
    ASSERT_TRUE(client);

    auto plain = client->send(get(server.url(pack_path)));
    ASSERT_TRUE(plain) << plain.error().full();
    std::string tag(plain->header("ETag").value_or(""));
    // Two quotes around 32 characters; the padding below is reckoned from this size.
    ASSERT_EQ(tag.size(), 34u);

    // Padded inside the quotes with "x"; a size below the tag's own leaves it.
    auto padded = client->send(get(server.url(pack_path)));
    ASSERT_TRUE(padded) << padded.error().full();
    // The first 33 characters are the opening quote and the tag's text. Then 4966 times "x" and
    // the closing quote make 5000 in all.
    EXPECT_EQ(padded->header("ETag"), tag.substr(0, 33) + std::string(5000 - 34, 'x') + "\"");
    auto short_size = client->send(get(server.url(pack_path)));
    ASSERT_TRUE(short_size) << short_size.error().full();
    // The third request asks for 10, less than the tag's own 34, so the tag is neither cut nor
    // padded.
    EXPECT_EQ(short_size->header("ETag"), tag);
}

// Sends good and bad uploads to one server, then checks that it stored just the accepted ones and
// logged every request.
TEST(SyncServerTest, ChecksUploadsAndStoresTheAcceptedOnes) {
    SyncServer server;
    auto client = build_http_client();
    ASSERT_TRUE(client);
    const std::string walk = walk_record(1000);
    const std::string walks = walks_body(1000);
    const std::string timings = R"({"flights":[{"at":5,"hop":"7>3","seconds":12.0}],"schema":1,)"
                                R"("sightings":[{"at":9,"realm":"R@E","route":"12","t0":8.5}]})";
    const std::string notes = R"({"notes":[{"at":7,"id":"n-1","kind":"boat","x":0.25}],"schema":1})";

    struct Case {
        std::string_view endpoint;
        Request request;
        int status;
    };
    // Sent in this order over one client, so a case's index is also its index in the server's log,
    // which the checks at the end use. A new case put before index 7 would shift them. The refused
    // shapes include members in the wrong order, unknown or missing members and a fraction where a
    // whole number belongs.
    const Case cases[] = {
        {"walks", upload(server.url("/v1/walks"), walks), 200},
        {"walks", upload(server.url("/v1/walks"), R"({"schema":1,"walks":[]})"), 200},
        {"timings", upload(server.url("/v1/timings"), timings), 200},
        {"notes", upload(server.url("/v1/notes"), notes), 200},
        // Wrong shapes.
        {"walks", upload(server.url("/v1/walks"), "not json"), 400},
        {"walks", upload(server.url("/v1/walks"), R"({"walks":[],"schema":1})"), 400},
        {"walks", upload(server.url("/v1/walks"), R"({"schema":2,"walks":[]})"), 400},
        {"walks", upload(server.url("/v1/walks"), R"({"schema":1,"walks":[{"at":1}]})"), 400},
        {"walks", upload(server.url("/v1/walks"), R"({"schema":1,"walks":[)" + walk + "],\"x\":1}"), 400},
        {"timings",
         upload(server.url("/v1/timings"),
                R"({"flights":[{"at":5.5,"hop":"7>3","seconds":1}],"schema":1,"sightings":[]})"),
         400},
        {"timings", upload(server.url("/v1/timings"), walks), 400},
        {"notes", upload(server.url("/v1/notes"), R"({"notes":[{"id":"n","at":7}],"schema":1})"), 400},
        {"notes", upload(server.url("/v1/notes"), R"({"notes":[{"at":7,"id":"n","speed":1}],"schema":1})"), 400},
        {"notes", upload(server.url("/v1/notes"), R"({"notes":[{"at":7}],"schema":1})"), 400},
        // Wrong type or no client identifier.
        {"walks", upload(server.url("/v1/walks"), walks, "text/plain"), 415},
        {"walks", upload(server.url("/v1/walks"), walks, "application/json; charset=utf-8"), 415},
        {"walks", upload(server.url("/v1/walks"), walks, "application/json", {}), 400},
        {"walks", upload(server.url("/v1/walks"), walks, "application/json", {{"X-QBT-Client", ""}}), 400},
        {"walks", get(server.url("/v1/walks")), 405},
        {"walks", upload(server.url("/v1/walk"), walks), 404},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_of(*client, c.request), c.status) << c.endpoint << ": " << c.request.body;

    // Bodies are stored as they were sent, one to a line and in order of arrival. An empty list of
    // walks is accepted and stored too.
    EXPECT_EQ(server.uploads("walks"), walks + "\n" + R"({"schema":1,"walks":[]})" + "\n");
    EXPECT_EQ(server.uploads("timings"), timings + "\n");
    EXPECT_EQ(server.uploads("notes"), notes + "\n");
    auto logged = server.requests();
    // Refused requests are logged as well, even those with a wrong method or an unknown path.
    ASSERT_EQ(logged.size(), std::size(cases));
    // Compares the 13 characters up to the colon and leaves out the details after it.
    EXPECT_EQ(logged[4].answer.substr(0, 13), "400 not JSON:");
    // The record had "at" alone, so the first member missed is "map". The answer tells which
    // record and which member failed.
    EXPECT_EQ(logged[7].answer, "400 walks[0] lacks member map in its place");
}

TEST(SyncServerTest, ScriptedFaultsHitOnlyTheirEndpoint) {
    SyncServer server({"--status", "walks=422", "--status", "timings=404", "--drop", "notes=head"});
    auto client = build_http_client();
    ASSERT_TRUE(client);
    // This body is not JSON and would earn a 400; getting 422 shows that the scripted status comes
    // before the check of the content.
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/walks"), "anything")), 422);
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/timings"), "anything")), 404);
    // The body is valid, so the failure can come only from the scripted drop: the client gets no
    // response at all, not even a status.
    EXPECT_FALSE(client->send(upload(server.url("/v1/notes"), R"({"notes":[],"schema":1})")));
    EXPECT_EQ(status_of(*client, get(server.url(pack_path))), 404);  // no --pack, no fault
    // An upload answered with a scripted error leaves nothing in the store.
    EXPECT_EQ(server.uploads("walks"), "");
}

TEST(SyncServerTest, NumberedStatusHitsOnlyThatRequestOfItsEndpoint) {
    // Two numbered faults on walks and one on every timings request, to see that the endpoints are
    // counted apart.
    SyncServer server({"--status", "walks#2=503", "--status", "walks#5=422", "--status", "timings=404"});
    auto client = build_http_client();
    ASSERT_TRUE(client);
    const std::string timings = R"({"flights":[],"schema":1,"sightings":[]})";

    // Timings requests in between take numbers of their own endpoint only; a
    // rejected walks request (the 4th) still takes its number.
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/walks"), walks_body(1))), 200);
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/timings"), timings)), 404);
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/walks"), walks_body(2))), 503);
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/timings"), timings)), 404);
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/walks"), walks_body(3))), 200);
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/walks"), "not json")), 400);
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/walks"), walks_body(5))), 422);
    EXPECT_EQ(status_of(*client, upload(server.url("/v1/walks"), walks_body(6))), 200);

    // Only walks 1, 3 and 6 were answered 200, so just these are stored; every timings request had
    // a scripted status.
    EXPECT_EQ(server.upload_bodies("walks"), (std::vector<std::string>{walks_body(1), walks_body(3), walks_body(6)}));
    EXPECT_EQ(server.upload_bodies("timings"), std::vector<std::string>{});
}

TEST(SyncServerTest, NumberedFaultsReplaceOnlyWhatTheySetForTheirRequest) {
    // The fault for all walks requests stands beside numbered ones. A numbered status takes the
    // place of the general one, while a numbered drop adds to it and leaves the status as it was.
    SyncServer server({"--status", "walks=422", "--status", "walks#2=503", "--drop", "walks#3=head",
                       "--status", "packs#2=503"});
    // A fresh client for each request: a reused connection that is dropped
    // would make the client send the request again, taking another number.
    auto send = [](const Request& request) { return build_http_client()->send(request); };
    // Does what status_of does, but through the fresh client that send makes.
    auto status = [&](const Request& request) {
        auto response = send(request);
        EXPECT_TRUE(response) << response.error().full();
        return response ? response->status : 0;
    };

    EXPECT_EQ(status(upload(server.url("/v1/walks"), walks_body(1))), 422);
    EXPECT_EQ(status(upload(server.url("/v1/walks"), walks_body(2))), 503);
    // The third request has no number of its own for the status, only for the drop, so no answer
    // arrives.
    EXPECT_FALSE(send(upload(server.url("/v1/walks"), walks_body(3))));
    EXPECT_EQ(status(upload(server.url("/v1/walks"), walks_body(4))), 422);
    // Packs count too; without --pack the others are 404.
    EXPECT_EQ(status(get(server.url(pack_path))), 404);
    // Counted apart from the four walks requests before it, this is the second packs request and
    // gets the numbered status.
    EXPECT_EQ(status(get(server.url(pack_path))), 503);
    EXPECT_EQ(status(get(server.url(pack_path))), 404);

    // The dropped 3rd request kept the endpoint's own status; nothing stored.
    auto logged = server.requests();
    // Four walks and three packs requests; an extra entry would mean that a client had sent one
    // again.
    ASSERT_EQ(logged.size(), 7u);
    // Index 2 is the dropped request: the log shows the status that was chosen for it, though the
    // client never received it.
    EXPECT_EQ(logged[2].answer, "422 scripted");
    EXPECT_EQ(server.upload_bodies("walks"), std::vector<std::string>{});
}

// An endless body on the 1st walks request only: the upload is stored, the
// head carries no length, and the bytes keep coming until the client stops
// reading; the 2nd request is answered as usual.
TEST(SyncServerTest, EndlessBodyFollowsAServedRequestUntilTheClientLeaves) {
    SyncServer server({"--endless-body", "walks#1=on"});
    auto client = build_http_client({.connect = 8000ms, .head = 10000ms, .body_read = 10000ms});
    ASSERT_TRUE(client);
    Request first = upload(server.url("/v1/walks"), walks_body(1));
    first.max_body = 1 << 20;  // keep a MiB of it, then stop reading
    auto response = client->send(first);
    ASSERT_TRUE(response) << response.error().full();
    EXPECT_EQ(response->status, 200);
    // Without a length the end of the body is the end of the connection, so the answer has to
    // announce that it closes.
    EXPECT_FALSE(response->header("Content-Length"));
    EXPECT_EQ(response->header("Connection"), "close");
    // Exactly the limit of 1,048,576 bytes is kept, although the server would send more.
    EXPECT_EQ(response->body, std::string(1 << 20, 'x'));
    // Stopping at the limit is a normal end for the client, not a broken body.
    EXPECT_FALSE(response->body_failure);

    // The first connection cannot be used again, so this also shows that the server still takes a
    // new one after a client has left in the middle of a body.
    response = client->send(upload(server.url("/v1/walks"), walks_body(2)));
    ASSERT_TRUE(response) << response.error().full();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Length"), "2");
    // Both uploads are there: the endless body changes the answer, not the handling of the
    // request.
    EXPECT_EQ(server.upload_bodies("walks"), (std::vector<std::string>{walks_body(1), walks_body(2)}));

    // An exit code of 0 shows that the server was not left stuck in the endless answer.
    EXPECT_EQ(server.stop(), 0);
}

TEST(SyncServerTest, StopsCleanlyOnSigtermEvenDuringAStall) {
    SyncServer server({"--stall-head", "30"});
    // The request blocks until the server goes away, so it runs beside the test. Its own limit of
    // 20 s for the head is far longer than the test needs; the failure it expects should come from
    // the stop.
    std::thread waiting([&] {
        auto client = build_http_client({.connect = 8000ms, .head = 20000ms, .body_read = 20000ms});
        auto response = client->send(get(server.url(pack_path)));
        EXPECT_FALSE(response);
    });
    // Give the request time to reach the server and start its stall.
    for (int i = 0; i < 200 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    // The wait above lasts about 2 s at most and relies on the request being logged while its
    // answer is still stalled.
    ASSERT_EQ(server.requests().size(), 1u);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.stop(), 0);
    // The stall would last 30 s, so ending in under 3 s means that the stop broke it off instead
    // of waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // The client returns once the server is gone, so joining comes after the stop; the other way
    // round it would wait out the client's time limit.
    waiting.join();
}

TEST(SyncServerTest, RejectsBadOptionsWithAMessage) {
    TempDir home;
    qbt::testing::ProcessOptions options{qbt::testing::clean_env(home.path().string()), "", 10s};
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The numbers lie just outside what is accepted or well beyond it: 70000 is above the highest
    // port, 65535, and 67108865 is one more than 64 MiB.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--port"}, "missing value for --port"},
        {{"--port", "70000"}, "invalid port \"70000\""},
        {{"--status", "walks=abc"}, "invalid value \"abc\" for --status"},
        {{"--stall-head", "forever"}, "invalid value \"forever\" for --stall-head"},
        {{"--drop", "packs=later"}, "invalid value \"later\" for --drop"},
        {{"--trickle", "uploads=1"}, "unknown endpoint \"uploads\" in --trickle"},
        {{"--etag-size", "packs=-1"}, "invalid value \"-1\" for --etag-size"},
        {{"--etag-size", "67108865"}, "invalid value \"67108865\" for --etag-size"},
        {{"--cert", (home / "missing.pem").string()}, "cannot load the certificate"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {qbt::testing::sync_server_path().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto result = qbt::testing::run_process(argv, options);
        // Any exit code but 0 will do here; the test of request numbers below asks for exactly 2.
        EXPECT_NE(result.exit_code, 0) << c.message;
        // Looks for the beginning of the message, as more may follow it, such as the reason a
        // certificate could not be loaded.
        EXPECT_NE(result.err.find("qbt-sync-server: " + c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(SyncServerTest, ParsesRequestNumbersOfFaultOptions) {
    TempDir home;
    qbt::testing::ProcessOptions options{qbt::testing::clean_env(home.path().string()), "", 10s};
    // --help after the faults: the server parses every option, then prints
    // its usage and ends instead of listening.
    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: accepted
    };
    // A request number is a whole number from 1 up, and one with too many digits is refused
    // instead of wrapping round. Everything after the first '#' up to the '=' is the number, so
    // "2#3" is reported whole. Without a '=' the text is a plain value for the option, which is
    // why "walks#2" is named as a bad value and not as a bad number.
    const Case cases[] = {
        {{"--status", "walks#2=503"}, ""},
        {{"--status", "walks#2=503", "--status", "walks#4=422", "--status", "walks=200"}, ""},
        {{"--drop", "packs#1=body", "--stall-head", "packs#1=0.5", "--trickle", "notes#12=0.1"}, ""},
        {{"--status", "walks#0=503"}, "invalid request number \"0\" in --status"},
        {{"--status", "walks#x=503"}, "invalid request number \"x\" in --status"},
        {{"--status", "walks#=503"}, "invalid request number \"\" in --status"},
        {{"--status", "walks#-1=503"}, "invalid request number \"-1\" in --status"},
        {{"--status", "walks#1.5=503"}, "invalid request number \"1.5\" in --status"},
        {{"--status", "walks#2#3=503"}, "invalid request number \"2#3\" in --status"},
        {{"--status", "walks#99999999999=503"}, "invalid request number \"99999999999\" in --status"},
        {{"--drop", "nosuch#2=head"}, "unknown endpoint \"nosuch\" in --drop"},
        {{"--stall-head", "#2=1"}, "unknown endpoint \"\" in --stall-head"},
        {{"--status", "walks#2"}, "invalid value \"walks#2\" for --status"},
        {{"--status", "walks#2=abc"}, "invalid value \"abc\" for --status"},
        {{"--drop", "walks#2=later"}, "invalid value \"later\" for --drop"},
        {{"--endless-body", "walks#2=on", "--endless-body", "off"}, ""},
        {{"--endless-body", "walks=yes"}, "invalid value \"yes\" for --endless-body"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {qbt::testing::sync_server_path().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Placed last, so that a bad option before it is met first and reported instead of the
        // usage.
        argv.push_back("--help");
        auto result = qbt::testing::run_process(argv, options);
        if (c.message.empty()) {
            // The first argument is the option's name and the second its value, so the value is
            // what identifies a failing case.
            EXPECT_EQ(result.exit_code, 0) << c.args[1] << ": " << result.err;
            EXPECT_TRUE(result.out.starts_with("Usage: qbt-sync-server")) << result.out;
        } else {
            EXPECT_EQ(result.exit_code, 2) << c.message;
            // With the line feed included, the message has to end there, so added text would fail
            // the test.
            EXPECT_NE(result.err.find("qbt-sync-server: " + c.message + "\n"), std::string::npos) << result.err;
            // Errors go to the error output alone; the usage text, asked for with --help, goes to
            // the standard output.
            EXPECT_EQ(result.out, "");
        }
    }
}

}  // namespace
}  // namespace qbt::net
