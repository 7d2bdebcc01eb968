// The share pass in process, with a fake HTTP client and the clocks in the
// test's hand: order and batches of the requests, what is remembered and
// saved when, windows and prunings, the per-account switch, and every way a
// pass can fail.
#include "share/share_pass.hpp"

#include <gtest/gtest.h>

#include "account_records.hpp"
#include "platform/os_error.hpp"
#include "share/remembered.hpp"
#include "state/state_file.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_http_client.hpp"
#include "support/os_error_codes.hpp"
#include "support/temp_dir.hpp"

namespace qbt::share {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AccountRecords;
using testing::quorbit_file;

// Has no trailing slash: the expected URLs are this text followed by "/v1/...", and paths() cuts
// off exactly this many characters.
const std::string kBase = "https://sync.example/api";

// Holds everything a share pass works on, so that a test can set it up, call pass() and look at
// what changed. The fields outlive a single pass, so calling pass() twice acts like two passes of
// one running program: state_ and handled_ carry over, and the clock stands still unless a test
// moves it.
class SharePassTest : public ::testing::Test {
protected:
    SharePassTest() {
        clock_.set_system(std::chrono::system_clock::time_point(std::chrono::seconds(now_)));
        state_.client = "0f8fad5b-d9cb-469f-a165-70867728950e";
        // Lets each recorded request carry the saved state and the message count from the moment
        // it went out, which is how the tests check the order of sending, saving and reporting.
        client_.snapshot = [this] { return snapshot(); };
    }

    fs::path game() const { return tmp_ / "_forever_"; }
    fs::path file_of(const std::string& account) const {
        return game() / "WTF" / "Account" / account / "SavedVariables" / "Quorbit.lua";
    }

    // Writes an account's file, last written `age` before the clock's now.
    void write_account(const std::string& account, const std::string& text, std::chrono::seconds age = 10s) {
        testing::write_file(file_of(account), text);
        testing::set_modified(file_of(account), clock_.system_now() - age);
    }

    // Built anew for each pass, so a change to has_client_ or state_dir_ between two passes takes
    // effect. What the pass changes shows up in the fixture's own fields afterwards.
    ShareContext context() {
        return ShareContext{state_dir_,     state_,   has_client_ ? &client_ : nullptr, handled_, next_share_time_,
                            output_,        clock_};
    }
    // Runs the pass whatever next_share_time_ says. Waiting for that time is up to the caller, so
    // a test can retry right after a failure without moving the clock.
    Status pass() {
        ShareContext c = context();
        return run_share_pass(c, game(), kBase);
    }

    // What the state file and the messages held when a request went out:
    // "{walks}/{timings}/{notes} remembered in qbt.json | {lines written}".
    std::string snapshot() const {
        // Reads the file rather than state_, so a batch that is remembered in memory but not yet
        // saved does not count. Before the first save there is no file, and the counts are zero.
        state::CompanionState saved = state::load_state(state_dir_);
        std::size_t lines = std::count(output_.err_text.begin(), output_.err_text.end(), '\n');
        return std::to_string(saved.walks.size()) + "/" + std::to_string(saved.timings.size()) + "/" +
               std::to_string(saved.notes.size()) + " | " + std::to_string(lines);
    }

    // How many objects of a kind a sent body holds.
    static std::size_t count_of(const std::string& body, const std::string& member) {
        std::size_t n = 0;
        for (std::size_t at = body.find(member); at != std::string::npos; at = body.find(member, at + 1)) ++n;
        return n;
    }

    std::vector<std::string> paths() const { return client_.paths(kBase); }

    testing::TempDir tmp_;
    fs::path state_dir_ = tmp_ / "state";
    const std::int64_t now_ = 1'800'000'000;
    testing::FakeClock clock_;
    testing::CapturedOutput output_;
    testing::FakeHttpClient client_;
    bool has_client_ = true;
    state::CompanionState state_;
    sv::HandledFiles handled_;
    // Starts at the clock's present, so sharing is due at once. It has to be declared after
    // clock_, because members are initialised in the order of their declaration.
    Clock::Monotonic::time_point next_share_time_ = clock_.monotonic_now();
};

// Timings go first, then notes, then walks. The 600 sightings meet a limit of 500 for the request,
// which also carries the 10 flight times; 450 notes go out as 200, 200 and 50, and 650 walks as
// 300, 300 and 50. That makes seven requests and seven messages.
TEST_F(SharePassTest, BatchesOfEachKindEachFollowedByItsSaveAndItsMessage) {
    AccountRecords r;
    r.walks = testing::walk_items(650, now_ - 60);
    r.departures = testing::sighting_entries(600, now_ - 60);
    r.flights = testing::flight_items(10, now_ - 60);
    r.notes = testing::note_items(450, now_ - 60);
    write_account("A", quorbit_file(r));

    ASSERT_TRUE(pass().ok());

    EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/timings", "/v1/notes", "/v1/notes", "/v1/notes", "/v1/walks",
                                                 "/v1/walks", "/v1/walks"}));
    // A member that occurs once per record stands for the record. Notes have a "map" too, so "map"
    // counts walks only in the body of a walks request.
    const std::pair<const char*, std::size_t> objects[] = {{"\"route\"", 500}, {"\"id\"", 200}, {"\"id\"", 200},
                                                           {"\"id\"", 50},     {"\"map\"", 300}, {"\"map\"", 300},
                                                           {"\"map\"", 50}};
    // What each request must find already done. Request 5, for example, is the second batch of
    // walks: the first 300 are saved next to 510 timings and 450 notes, and five messages are out.
    // A save or message that came late would lower a number here.
    const char* seen[] = {"0/0/0 | 0",     "0/510/0 | 1",   "0/510/200 | 2",  "0/510/400 | 3",
                          "0/510/450 | 4", "300/510/450 | 5", "600/510/450 | 6"};
    ASSERT_EQ(client_.sent.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(count_of(client_.sent[i].request.body, objects[i].first), objects[i].second) << i;
        EXPECT_EQ(client_.sent[i].seen_before, seen[i]) << "request " << i;
    }
    EXPECT_EQ(count_of(client_.sent[0].request.body, "\"hop\""), 10u);
    EXPECT_EQ(output_.err_text,
              "Quorbit: shared 500 sighting(s) and 10 flight time(s)\n"
              "Quorbit: shared 200 trouble note(s)\n"
              "Quorbit: shared 200 trouble note(s)\n"
              "Quorbit: shared 50 trouble note(s)\n"
              "Quorbit: shared 300 walk(s)\n"
              "Quorbit: shared 300 walk(s)\n"
              "Quorbit: shared 50 walk(s)\n");
    EXPECT_EQ(snapshot(), "650/510/450 | 7");
    EXPECT_EQ(output_.out_text, "");
    EXPECT_EQ(handled_.count(file_of("A")), 1u);

    // Unchanged: not read again, nothing sent or written.
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(client_.sent.size(), 7u);
}

TEST_F(SharePassTest, RequestsCarryTheClientTheTypeAndExactBodies) {
    AccountRecords r;
    r.walks = testing::walk_item(now_ - 5, 14, -89.5);
    // The parser turns the Lua escapes into plain quotes. The body then escapes them again for
    // JSON, while the remembered key below holds them unescaped.
    r.departures = testing::sighting_entry("12", "Realm \\\"Q\\\"", now_ - 5);  // Lua escapes
    r.notes = testing::note_item("n-1", now_ - 5);
    write_account("A", quorbit_file(r));
    ASSERT_TRUE(pass().ok());

    ASSERT_EQ(client_.sent.size(), 3u);
    const std::string at = std::to_string(now_ - 5);
    for (const auto& s : client_.sent) {
        EXPECT_EQ(s.request.method, net::Method::post);
        EXPECT_EQ(s.request.content_type, "application/json");
        ASSERT_EQ(s.request.headers.size(), 1u);
        EXPECT_EQ(s.request.headers[0].name, "X-QBT-Client");
        EXPECT_EQ(s.request.headers[0].value, state_.client);
    }
    EXPECT_EQ(client_.sent[0].request.url, kBase + "/v1/timings");
    // Both lists are present even when one has nothing in it, so a file without flight times sends
    // an empty "flights".
    EXPECT_EQ(client_.sent[0].request.body,
              "{\"flights\":[],\"schema\":1,\"sightings\":[{\"at\":" + at +
                  ",\"realm\":\"Realm \\\"Q\\\"\",\"route\":\"12\",\"t0\":" + std::to_string(now_ - 35) + ".5}]}");
    EXPECT_EQ(client_.sent[1].request.body,
              "{\"notes\":[{\"at\":" + at + ",\"id\":\"n-1\",\"kind\":\"stuck\",\"map\":1429,\"x\":0.25}],\"schema\":1}");
    EXPECT_EQ(client_.sent[2].request.body,
              "{\"schema\":1,\"walks\":[{\"at\":" + at +
                  ",\"map\":14,\"sx\":-89.5,\"sy\":2.0,\"gx\":3.0,\"gy\":4.0,\"source\":null,\"resumed\":false,"
                  "\"planYards\":10,\"planSeconds\":11.0,\"predicted\":12.0,\"seconds\":13.0,\"moving\":14.0,"
                  "\"walked\":15,\"speed\":1.5,\"mounted\":0.5,\"replans\":0,\"version\":\"1.0\"}]}");
    // The start at -89.5 is rounded away from zero, which gives -90 in the key.
    EXPECT_EQ(state_.walks, (Remembered{{at + ":14:-90:2", now_ - 5}}));
    EXPECT_EQ(state_.timings, (Remembered{{"s:12@Realm \"Q\":" + at, now_ - 5}}));
    EXPECT_EQ(state_.notes, (Remembered{{"n-1", now_ - 5}}));
    // The saved file must hold the same as the memory, including the client identifier.
    EXPECT_EQ(state::load_state(state_dir_), state_);
}

// Records are checked against what was remembered before, not against each other. Two equal walks
// in one file therefore both go out and both count in the message, but leave a single key behind,
// and that key is enough to hold back the same records in account B.
TEST_F(SharePassTest, TwinsInAFileTravelTogetherAndAnotherAccountDoesNotResendThem) {
    AccountRecords r;
    r.walks = testing::walk_item(now_, 7) + testing::walk_item(now_, 7);
    r.departures = testing::sighting_entry("5", "R", now_);
    r.notes = testing::note_item("twin", now_) + testing::note_item("twin", now_);
    write_account("A", quorbit_file(r));
    write_account("B", quorbit_file(r));
    ASSERT_TRUE(pass().ok());

    EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/timings", "/v1/notes", "/v1/walks"}));
    EXPECT_EQ(count_of(client_.sent[1].request.body, "\"twin\""), 2u);
    EXPECT_EQ(count_of(client_.sent[2].request.body, "\"map\""), 2u);
    EXPECT_EQ(state_.walks.size(), 1u);
    EXPECT_EQ(state_.notes.size(), 1u);
    EXPECT_EQ(output_.err_text,
              "Quorbit: shared 1 sighting(s) and 0 flight time(s)\n"
              "Quorbit: shared 2 trouble note(s)\n"
              "Quorbit: shared 2 walk(s)\n");
    // B had nothing new to send, yet it counts as handled, so an unchanged copy is not read again.
    EXPECT_EQ(handled_.size(), 2u);
}

// Each limit is tested with a record exactly on it, which stays, and one a second beyond it, which
// goes. The ages are in seconds.
TEST_F(SharePassTest, WindowEdgesAndPruningEdges) {
    AccountRecords r;
    // A walk may be up to 7772400 seconds old or up to 300 seconds ahead of the clock, so maps 1
    // and 3 are sent while maps 2 and 4 are left out.
    r.walks = testing::walk_item(now_ - 7772400, 1) + testing::walk_item(now_ - 7772401, 2) +
              testing::walk_item(now_ + 300, 3) + testing::walk_item(now_ + 301, 4);
    write_account("A", quorbit_file(r));
    // Keys of walks and timings are kept for 7862400 seconds, longer than the 7772400 for which a
    // walk can be sent. If they were dropped sooner, a walk still in the file could go out again.
    // Keys of notes last longer still, 15638400 seconds.
    state_.walks = {{"old", now_ - 7862400}, {"older", now_ - 7862401}};
    state_.timings = {{"old", now_ - 7862400}, {"older", now_ - 7862401}};
    state_.notes = {{"old", now_ - 15638400}, {"older", now_ - 15638401}};
    ASSERT_TRUE(pass().ok());

    ASSERT_EQ(client_.sent.size(), 1u);
    const std::string& body = client_.sent[0].request.body;
    EXPECT_NE(body.find("\"at\":" + std::to_string(now_ - 7772400) + ",\"map\":1,"), std::string::npos);
    EXPECT_NE(body.find("\"at\":" + std::to_string(now_ + 300) + ",\"map\":3,"), std::string::npos);
    EXPECT_EQ(count_of(body, "\"map\""), 2u);
    // Looked up one by one because the two walks just sent are in this map as well; the other two
    // maps gain nothing in this pass and can be compared whole.
    EXPECT_EQ(state_.walks.count("old"), 1u);
    EXPECT_EQ(state_.walks.count("older"), 0u);
    EXPECT_EQ(state_.timings, (Remembered{{"old", now_ - 7862400}}));
    EXPECT_EQ(state_.notes, (Remembered{{"old", now_ - 15638400}}));
}

// Despite its name, shareWalks = false holds back departures, flights and notes along with the
// walks. Old keys are still dropped from memory, but that alone does not cause a save.
TEST_F(SharePassTest, AnAccountThatDoesNotShareSendsNothingButStillPrunes) {
    AccountRecords off;
    off.walks = testing::walk_items(3, now_);
    off.departures = testing::sighting_entries(3, now_);
    off.flights = testing::flight_items(3, now_);
    off.notes = testing::note_items(3, now_);
    off.extra = "[\"shareWalks\"] = false,";
    AccountRecords on = off;
    // A string is not the value false, so this account shares. Its records equal those of A, which
    // were not remembered because they were not sent, and so they all go out now.
    on.extra = "[\"shareWalks\"] = \"no\",";
    write_account("A", quorbit_file(off));
    state_.notes = {{"stale", now_ - 15638401}};
    ASSERT_TRUE(pass().ok());
    EXPECT_TRUE(client_.sent.empty());
    EXPECT_EQ(output_.err_text, "");
    EXPECT_TRUE(state_.notes.empty()) << "pruned in memory";
    EXPECT_FALSE(fs::exists(state_dir_ / "qbt.json")) << "a pass with nothing to send writes nothing";
    EXPECT_EQ(handled_.count(file_of("A")), 1u);

    write_account("B", quorbit_file(on));
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/timings", "/v1/notes", "/v1/walks"}));
}

TEST_F(SharePassTest, FilesWithoutRecordsAreHandledSilently) {
    write_account("A", "QuorbitDB = 5\n");
    write_account("B", "Other = { walks = {} }\n");
    // Each field has the wrong type or holds items of the wrong type. They count as no records
    // rather than as an error, and the file is handled like the others.
    write_account("C", "QuorbitDB = { walks = 3, notes = { 1, 2 }, departures = { \"x\" }, flights = 7 }\n");
    has_client_ = false;  // nothing to send, so no client is needed
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(handled_.size(), 3u);
    EXPECT_EQ(output_.err_text, "");
    EXPECT_FALSE(fs::exists(state_dir_));
}

// A file that is too fresh is neither sent nor marked as handled, so a later pass looks at it
// again.
TEST_F(SharePassTest, AFileWrittenLessThanThreeSecondsAgoWaits) {
    AccountRecords r;
    r.walks = testing::walk_item(now_, 1);
    write_account("A", quorbit_file(r), 2s);
    ASSERT_TRUE(pass().ok());
    EXPECT_TRUE(client_.sent.empty());
    EXPECT_TRUE(handled_.empty());
    // Makes the file exactly 3 seconds old, which is enough: the wait covers ages below three
    // seconds.
    clock_.advance(1s);
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(client_.sent.size(), 1u);
}

// A fault on one request of a file with one record of each kind: the
// message written, the requests made, and what stays remembered.
struct FaultCase {
    const char* name;
    // Decides the reply to each request from the request itself and its number, so one case can
    // fail a single kind and let the others through.
    testing::FakeHttpClient::Answer answer;
    std::string err;
    std::vector<std::string> paths;
    // Counts what was taken before the fault: 0 when timings fail, 1 when notes fail and 2 when
    // walks fail.
    std::size_t remembered;  // walks + timings + notes in memory afterwards
};

// Gives `status` to requests whose URL ends in `path` and 200 to the rest, so the kinds sent
// before the fault succeed.
Result<net::Response> on_path(const net::Request& r, const char* path, int status) {
    return testing::http_response(r.url.ends_with(path) ? status : 200);
}

// Unlike a refusal, any of these faults ends the pass: later kinds and the next file are not
// tried, the file is not marked as handled, and sharing is put off by 900 seconds. A 404 has its
// own message for each kind; other statuses are reported by number.
TEST_F(SharePassTest, FailuresEndThePassAndPauseSharing) {
    const std::string T = "/v1/timings", N = "/v1/notes", W = "/v1/walks";
    const FaultCase cases[] = {
        {"timings 404", [](auto& r, auto) { return on_path(r, "/timings", 404); },
         "Quorbit: walks not shared yet: the server does not take timetables yet\n", {T}, 0},
        {"notes 404", [](auto& r, auto) { return on_path(r, "/notes", 404); },
         "Quorbit: shared 1 sighting(s) and 0 flight time(s)\n"
         "Quorbit: walks not shared yet: the server does not take notes yet\n", {T, N}, 1},
        {"walks 404", [](auto& r, auto) { return on_path(r, "/walks", 404); },
         "Quorbit: shared 1 sighting(s) and 0 flight time(s)\nQuorbit: shared 1 trouble note(s)\n"
         "Quorbit: walks not shared yet: the server does not take walks yet\n", {T, N, W}, 2},
        {"timings 422", [](auto& r, auto) { return on_path(r, "/timings", 422); },
         "Quorbit: walks not shared yet: upload server returned 422 Unprocessable Entity\n", {T}, 0},
        {"notes 422", [](auto& r, auto) { return on_path(r, "/notes", 422); },
         "Quorbit: shared 1 sighting(s) and 0 flight time(s)\n"
         "Quorbit: walks not shared yet: upload server returned 422 Unprocessable Entity\n", {T, N}, 1},
        {"walks 301", [](auto& r, auto) { return on_path(r, "/walks", 301); },
         "Quorbit: shared 1 sighting(s) and 0 flight time(s)\nQuorbit: shared 1 trouble note(s)\n"
         "Quorbit: walks not shared yet: upload server returned 301 Moved Permanently\n", {T, N, W}, 2},
        {"timings 599", [](auto& r, auto) { return on_path(r, "/timings", 599); },
         "Quorbit: walks not shared yet: upload server returned 599 <unknown status code>\n", {T}, 0},
        {"no reply", [](auto&, auto) -> Result<net::Response> {
             return Error("error sending request for url (x)").caused_by("Connection refused");
         },
         "Quorbit: walks not shared yet: error sending request for url (x): Connection refused\n", {T}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        // The cases share the fixture and use the same records, so the memory of the case before
        // must go or the records would be taken for sent. The qbt.json left on disk does no harm,
        // since the pass goes by state_.
        state_ = {};
        // The reset above also emptied the identifier, and without one the pass would fail before
        // its first request.
        state_.client = "0f8fad5b-d9cb-469f-a165-70867728950e";
        handled_.clear();
        output_.err_text.clear();
        client_.sent.clear();
        next_share_time_ = clock_.monotonic_now();
        client_.answer = c.answer;
        AccountRecords r;
        r.walks = testing::walk_item(now_, 1);
        r.departures = testing::sighting_entry("5", "R", now_);
        r.notes = testing::note_item("n", now_);
        write_account("A", quorbit_file(r));
        write_account("B", quorbit_file(r));

        Status result = pass();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(output_.err_text, c.err);
        // The returned error and the last message must agree. rfind finds the start of that last
        // message, skipping any about kinds that were shared before the fault.
        EXPECT_EQ("Quorbit: walks not shared yet: " + result.error().one_line() + "\n",
                  c.err.substr(c.err.rfind("Quorbit: ")));
        EXPECT_EQ(paths(), c.paths) << "nothing of file B is looked at";
        EXPECT_EQ(state_.walks.size() + state_.timings.size() + state_.notes.size(), c.remembered);
        // A stays unhandled even when some of its records were taken. That way a later pass reads
        // it again and can send the rest.
        EXPECT_TRUE(handled_.empty());
        EXPECT_EQ(next_share_time_, clock_.monotonic_now() + 900s);
    }
}

TEST_F(SharePassTest, RefusalsAreRememberedAndReported) {
    // Two kinds of refusal at once: 422 counts as one for walks, 400 for timings and notes.
    client_.answer = [](const net::Request& r, std::size_t) -> Result<net::Response> {
        return testing::http_response(r.url.ends_with("/walks") ? 422 : 400);
    };
    AccountRecords r;
    r.walks = testing::walk_items(301, now_);
    r.departures = testing::sighting_entries(2, now_);
    r.flights = testing::flight_items(1, now_);
    r.notes = testing::note_items(3, now_);
    write_account("A", quorbit_file(r));
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(output_.err_text,
              "Quorbit: the server refused 2 sighting(s) and 1 flight time(s)\n"
              "Quorbit: the server refused 3 trouble note(s)\n"
              "Quorbit: the server refused 300 walk(s) (422 Unprocessable Entity); not resent\n"
              "Quorbit: the server refused 1 walk(s) (422 Unprocessable Entity); not resent\n");
    // Refused records are saved like shared ones: 301 walks, 2 sightings plus 1 flight time, and 3
    // notes. This is what keeps them from being sent again.
    EXPECT_EQ(snapshot(), "301/3/3 | 4");
}

TEST_F(SharePassTest, AFailedWalkBatchKeepsTheBatchesBeforeItAndIsSentAgainLater) {
    client_.answer = [](const net::Request&, std::size_t n) -> Result<net::Response> {
        // The number runs on across both passes. The retry makes requests 3 and 4 and so gets 200
        // for both.
        return testing::http_response(n == 2 ? 503 : 200);
    };
    AccountRecords r;
    r.walks = testing::walk_items(650, now_);
    write_account("A", quorbit_file(r));
    ASSERT_FALSE(pass().ok());
    EXPECT_EQ(output_.err_text,
              "Quorbit: shared 300 walk(s)\n"
              "Quorbit: walks not shared yet: upload server returned 503 Service Unavailable\n");
    // The second line written is the failure message; the batch that got the 503 has left no keys
    // behind.
    EXPECT_EQ(snapshot(), "300/0/0 | 2");

    // The next pass (the sync pass waits for next_share_time) reads the file
    // again and sends only what was not answered.
    ASSERT_TRUE(pass().ok());
    ASSERT_EQ(client_.sent.size(), 4u);
    EXPECT_EQ(count_of(client_.sent[2].request.body, "\"map\""), 300u);
    // The retry starts at the first walk not yet remembered and keeps the order of the file, so
    // the failed batch is sent again unchanged.
    EXPECT_EQ(client_.sent[2].request.body, client_.sent[1].request.body);
    EXPECT_EQ(count_of(client_.sent[3].request.body, "\"map\""), 50u);
    EXPECT_EQ(snapshot(), "650/0/0 | 4");
}

// Records are remembered in memory before the save is tried. If that save fails, the pass ends at
// once, but a later pass in the same process still knows what the server took.
TEST_F(SharePassTest, AFailedSaveFailsThePassButNothingIsSentTwice) {
    testing::write_file(tmp_ / "taken", "a file where the state folder's parent should be");
    // The parent is a plain file, so the state folder cannot be created and each save fails.
    state_dir_ = tmp_ / "taken" / "state";
    AccountRecords r;
    r.walks = testing::walk_items(301, now_);
    write_account("A", quorbit_file(r));

    Status first = pass();
    ASSERT_FALSE(first.ok());
    const std::string in_the_path = platform::os_error_text(testing::kFileInThePath);
    EXPECT_EQ(first.error().one_line(), in_the_path);
    // No "shared 300 walk(s)" comes before this, because the message for a batch is written after
    // its save.
    EXPECT_EQ(output_.err_text, "Quorbit: walks not shared yet: " + in_the_path + "\n");
    EXPECT_EQ(state_.walks.size(), 300u) << "memory keeps the batch the server took";

    Status second = pass();
    ASSERT_FALSE(second.ok());
    ASSERT_EQ(client_.sent.size(), 2u);
    // 301 walks make batches of 300 and 1. The first pass stopped after the 300, so just the last
    // walk is left for this one.
    EXPECT_EQ(count_of(client_.sent[1].request.body, "\"map\""), 1u);
    EXPECT_EQ(state_.walks.size(), 301u);
}

TEST_F(SharePassTest, WithoutAClientOnlyAPassWithSomethingToSendFails) {
    has_client_ = false;
    // All of A's lists are empty, so the pass gets through without asking for a client. The note
    // in B is the first thing that needs one.
    write_account("A", quorbit_file({}));
    ASSERT_TRUE(pass().ok());
    AccountRecords r;
    r.notes = testing::note_item("n", now_);
    write_account("B", quorbit_file(r));
    Status result = pass();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full(), "no HTTP client");
    EXPECT_EQ(output_.err_text, "Quorbit: walks not shared yet: no HTTP client\n");
}

TEST_F(SharePassTest, WithoutAClientIdentifierNothingIsSentOrRemembered) {
    // An empty identifier counts as none. The pass has to notice this before it sends, since the
    // identifier goes into a header of each upload.
    state_.client.clear();
    AccountRecords r;
    r.walks = testing::walk_item(now_, 1);
    write_account("A", quorbit_file(r));
    Status result = pass();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full(), "no client identifier");
    EXPECT_TRUE(client_.sent.empty());
    EXPECT_TRUE(state_.walks.empty());
}

TEST_F(SharePassTest, AFileThatDoesNotParseStopsThePassAfterTheFilesBeforeIt) {
    AccountRecords r;
    r.walks = testing::walk_item(now_, 1);
    write_account("A", quorbit_file(r));
    write_account("B", "QuorbitDB = { walks = \"unterminated }");
    write_account("C", quorbit_file(r));
    Status result = pass();
    ASSERT_FALSE(result.ok());
    // The string starts at byte 22, but the error gives 37, the length of the text, where the
    // closing quote was still missing.
    const std::string message = "cannot read " + file_of("B").string() + ": unterminated string (at byte 37)";
    EXPECT_EQ(result.error().full(), message);
    EXPECT_EQ(output_.err_text, "Quorbit: shared 1 walk(s)\nQuorbit: walks not shared yet: " + message + "\n");
    // Just A is handled: B failed to parse, and the pass ended before it reached C.
    EXPECT_EQ(handled_.size(), 1u);
    EXPECT_EQ(handled_.count(file_of("A")), 1u);
}

}  // namespace
}  // namespace qbt::share
