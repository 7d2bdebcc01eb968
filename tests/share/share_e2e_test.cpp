// Sharing end to end: the test build of the program against the reference
// sync server, with account files written for each test. Checks the exact
// requests, messages, exit statuses and qbt.json.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "account_records.hpp"
#include "support/process.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AccountRecords;
using testing::quorbit_file;

// Expected on standard output after a run that exits with 0; the single runs here that exit with 1
// are expected to leave standard output empty.
const std::string kFinished = "Requested Quorbit sync finished.\n";
// Seeded into qbt.json before the run, so that the X-QBT-Client header and the saved state can be
// compared with a known identifier.
const std::string kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each test gets a temporary directory with a game folder and a configuration folder, writes
// account files into it and starts the program against a SyncServer through run(). Every run is a
// new process, so what it knows about an earlier run has to come from qbt.json in that directory.
class ShareE2eTest : public ::testing::Test {
protected:
    ShareE2eTest() {
        testing::write_file(game() / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "");
        fs::create_directories(game() / "WTF" / "Account");
        testing::write_file(state_file(), "{\"client\":\"" + kClient +
                                              "\",\"packs\":{},\"walks\":{},\"timings\":{},\"notes\":{}}");
    }

    fs::path game() const { return tmp_ / "_forever_"; }
    fs::path config() const { return tmp_ / "config"; }
    fs::path state_file() const { return config() / "Quorbit Companion" / "qbt.json"; }
    fs::path file_of(const std::string& account) const {
        return game() / "WTF" / "Account" / account / "SavedVariables" / "Quorbit.lua";
    }

    // Sets the modification time back by `age`, because the program leaves a file alone when it
    // has only just been written. With the default of 10 seconds the next run takes the file; with
    // 0s the file has to wait.
    void write_account(const std::string& account, const std::string& text, std::chrono::seconds age = 10s) {
        testing::write_file(file_of(account), text);
        testing::set_modified(file_of(account), std::chrono::system_clock::now() - age);
    }

    testing::ProcessResult run(const testing::SyncServer& server, std::vector<std::string> extra = {},
                               std::chrono::milliseconds timeout = 60s) {
        testing::ProcessOptions options;
        options.env = testing::clean_env((tmp_ / "home").string());
        // Makes the program keep its state under config(), which is where state_file() looks for
        // it.
        options.env["XDG_CONFIG_HOME"] = config().string();
        options.timeout = timeout;
        // The server address ends in a slash, while the requests are expected as "/base/v1/...",
        // so the program has to join the two without doubling the slash.
        std::vector<std::string> argv{QBT_COMPANION_TESTCA, "--wow-dir", game().string(), "--server",
                                      server.url("/base/"), "--share"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testing::run_process(argv, options);
    }

    // "POST /base/v1/walks 200" for each request the server saw.
    static std::vector<std::string> requests(const testing::SyncServer& server) {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            out.push_back(r.request_line.substr(0, r.request_line.find(" HTTP")) + " " + r.answer.substr(0, 3));
        return out;
    }

    static std::size_t count_of(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    testing::TempDir tmp_;
    // Read once per test, so that the records, the expected bodies and the expected keys all carry
    // the same second however long the runs take.
    const std::int64_t now_ = unix_now();
};

// Accounts A and B overlap and C has sharing switched off. A yields one request of each kind; B
// adds one walk to the same records, so it costs a single walks request; C yields none. That makes
// four requests, and a second run must add nothing to them.
TEST_F(ShareE2eTest, SharesEveryAccountExactlyOnce) {
    const std::int64_t at = now_ - 60;
    const std::string at_text = std::to_string(at);
    AccountRecords a;
    a.walks = testing::walk_item(at, 14, 51.5);
    // The "bad" entry has no "@" between a route and a realm, and its time is far in the past. It
    // must be passed over without spoiling the entry beside it, so the message still counts one
    // sighting.
    a.departures = testing::sighting_entry("12", "Argent Dawn", at) + "[\"bad\"] = { t0 = 1, at = 1 },\n";
    a.flights = testing::flight_item("7>3", at);
    a.notes = testing::note_item("n-1", at);
    write_account("A", quorbit_file(a));
    AccountRecords b = a;  // the same records again, and one walk of its own
    b.walks += testing::walk_item(at, 15, -2.5);
    write_account("B", quorbit_file(b));
    AccountRecords c;  // this account does not share
    c.walks = testing::walk_item(at, 16);
    c.extra = "[\"shareWalks\"] = false,";
    write_account("C", quorbit_file(c));

    testing::SyncServer server;
    auto r = run(server);
    EXPECT_EQ(r.err,
              "Quorbit: shared 1 sighting(s) and 1 flight time(s)\n"
              "Quorbit: shared 1 trouble note(s)\n"
              "Quorbit: shared 1 walk(s)\n"
              "Quorbit: shared 1 walk(s)\n");
    EXPECT_EQ(r.out, kFinished);
    EXPECT_EQ(r.exit_code, 0);

    EXPECT_EQ(requests(server), (std::vector<std::string>{"POST /base/v1/timings 200", "POST /base/v1/notes 200",
                                                          "POST /base/v1/walks 200", "POST /base/v1/walks 200"}));
    // Members of a walk are expected in a fixed order, not an alphabetical one. The file writes
    // whole numbers throughout, yet "sy" goes out as 2.0 while "planYards", "walked" and "replans"
    // stay integers. "source" and "resumed" are missing in the file and go out as null and false.
    const std::string walks_a =
        "{\"schema\":1,\"walks\":[{\"at\":" + at_text +
        ",\"map\":14,\"sx\":51.5,\"sy\":2.0,\"gx\":3.0,\"gy\":4.0,\"source\":null,\"resumed\":false,"
        "\"planYards\":10,\"planSeconds\":11.0,\"predicted\":12.0,\"seconds\":13.0,\"moving\":14.0,\"walked\":15,"
        "\"speed\":1.5,\"mounted\":0.5,\"replans\":0,\"version\":\"1.0\"}]}";
    std::string walks_b = walks_a;
    // The 18 characters replaced are exactly the searched text, from the opening quote of "map" to
    // the end of 51.5, so B's expected body differs from A's in the map and the start position
    // alone.
    walks_b.replace(walks_b.find("\"map\":14,\"sx\":51.5"), 18, "\"map\":15,\"sx\":-2.5");
    EXPECT_EQ(server.upload_bodies("walks"), (std::vector<std::string>{walks_a, walks_b}));
    EXPECT_EQ(server.upload_bodies("timings"),
              (std::vector<std::string>{"{\"flights\":[{\"at\":" + at_text +
                                        ",\"hop\":\"7>3\",\"seconds\":95.25}],\"schema\":1,\"sightings\":[{\"at\":" +
                                        at_text + ",\"realm\":\"Argent Dawn\",\"route\":\"12\",\"t0\":" +
                                        std::to_string(at - 30) + ".5}]}"}));
    EXPECT_EQ(server.upload_bodies("notes"),
              (std::vector<std::string>{"{\"notes\":[{\"at\":" + at_text +
                                        ",\"id\":\"n-1\",\"kind\":\"stuck\",\"map\":1429,\"x\":0.25}],\"schema\":1}"}));

    // Every upload: the client's fixed headers, then ours.
    for (const auto& request : server.requests()) {
        std::string body_length;
        // Stops the test on a wrong number of headers, because the lines below index up to
        // headers[5].
        ASSERT_EQ(request.headers.size(), 6u) << request.request_line;
        EXPECT_EQ(request.headers[0], "Host: 127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(request.headers[1], "User-Agent: qbt-companion/0.1.0");
        EXPECT_EQ(request.headers[2], "Accept: */*");
        EXPECT_EQ(request.headers[3], "X-QBT-Client: " + kClient);
        EXPECT_EQ(request.headers[4], "Content-Type: application/json");
        EXPECT_TRUE(request.headers[5].starts_with("Content-Length: ")) << request.headers[5];
    }

    // A walk's key is its time, map and start position, with the coordinates rounded to whole
    // numbers and halves going away from zero: 51.5 becomes 52 and -2.5 becomes -3. Flight times
    // and sightings share "timings", told apart by the prefixes "f:" and "s:". The time is also
    // the stored value.
    EXPECT_EQ(testing::read_file(state_file()),
              "{\"client\":\"" + kClient + "\",\"packs\":{},\"walks\":{\"" + at_text + ":14:52:2\":" + at_text +
                  ",\"" + at_text + ":15:-3:2\":" + at_text + "},\"timings\":{\"f:7>3:" + at_text + "\":" +
                  at_text + ",\"s:12@Argent Dawn:" + at_text + "\":" + at_text + "},\"notes\":{\"n-1\":" +
                  at_text + "}}");

    // A second run finds nothing new: nothing sent, nothing printed.
    const std::string state = testing::read_file(state_file());
    r = run(server);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kFinished);
    EXPECT_EQ(r.exit_code, 0);
    // The server object spans both runs, so this is the total: the four requests of the first run
    // and none from the second.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(testing::read_file(state_file()), state);
}

// One scripted answer and what a single run does with it; each account file
// holds one record of each kind.
struct AnswerCase {
    const char* name;
    std::vector<std::string> server_args;
    std::string err;
    int exit_code;
    std::vector<std::string> requests;
    // How often the walk's key occurs in qbt.json after the run. A refused walk counts as well,
    // since it must not be sent again.
    std::size_t remembered_walks;
};

// A 400 counts as a refusal for each kind: the records are given up and the run goes on and exits
// with 0. A 422 means that for walks only; on timings or notes it is an error like the others,
// which ends the run with exit status 1 before the next kind is sent.
TEST_F(ShareE2eTest, ScriptedAnswersGiveTheirMessagesAndExitStatuses) {
    const std::string T = "POST /base/v1/timings ", N = "POST /base/v1/notes ", W = "POST /base/v1/walks ";
    const std::string pause = "Quorbit: walks not shared yet: ";
    const AnswerCase cases[] = {
        {"422 on walks is a refusal", {"--status", "walks=422"},
         "Quorbit: shared 1 sighting(s) and 0 flight time(s)\nQuorbit: shared 1 trouble note(s)\n"
         "Quorbit: the server refused 1 walk(s) (422 Unprocessable Entity); not resent\n",
         0, {T + "200", N + "200", W + "422"}, 1},
        {"422 on timings is an error", {"--status", "timings=422"},
         pause + "upload server returned 422 Unprocessable Entity\n"
                 "Error: upload server returned 422 Unprocessable Entity\n",
         1, {T + "422"}, 0},
        {"422 on notes is an error", {"--status", "notes=422"},
         "Quorbit: shared 1 sighting(s) and 0 flight time(s)\n" + pause +
             "upload server returned 422 Unprocessable Entity\nError: upload server returned 422 Unprocessable Entity\n",
         1, {T + "200", N + "422"}, 0},
        {"404 on timings stops the file", {"--status", "timings=404"},
         pause + "the server does not take timetables yet\nError: the server does not take timetables yet\n", 1,
         {T + "404"}, 0},
        {"400 everywhere is a refusal", {"--status", "400"},
         "Quorbit: the server refused 1 sighting(s) and 0 flight time(s)\n"
         "Quorbit: the server refused 1 trouble note(s)\n"
         "Quorbit: the server refused 1 walk(s) (400 Bad Request); not resent\n",
         0, {T + "400", N + "400", W + "400"}, 1},
        {"302 is not followed", {"--status", "walks=302"},
         "Quorbit: shared 1 sighting(s) and 0 flight time(s)\nQuorbit: shared 1 trouble note(s)\n" + pause +
             "upload server returned 302 Found\nError: upload server returned 302 Found\n",
         1, {T + "200", N + "200", W + "302"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        // The cases reuse the same records with the same times. Without this, the keys remembered
        // in an earlier case would keep them from being sent in the next one.
        fs::remove(state_file());
        AccountRecords records;
        records.walks = testing::walk_item(now_, 1);
        records.departures = testing::sighting_entry("5", "R", now_);
        records.notes = testing::note_item("n", now_);
        write_account("A", quorbit_file(records));
        testing::SyncServer server(c.server_args);
        auto r = run(server);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.exit_code == 0 ? kFinished : "");
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(requests(server), c.requests);
        // The walk lies on map 1 and starts at 1 and 2, so its key ends in ":1:1:2"; the closing
        // quote ties the match to the end of the key.
        EXPECT_EQ(count_of(testing::read_file(state_file()), ":1:1:2\""), c.remembered_walks) << "the walk's key";
    }
}

// 650 walks make batches of 300, 300 and 50, and the second walks request gets a 503. The first
// batch must already be saved by then, so that the next process sends just the other 350.
TEST_F(ShareE2eTest, AFailedSecondWalkBatchKeepsTheFirstAndSendsItNeverAgain) {
    AccountRecords records;
    records.walks = testing::walk_items(650, now_);
    write_account("A", quorbit_file(records));
    testing::SyncServer server({"--status", "walks#2=503"});

    auto r = run(server);
    EXPECT_EQ(r.err,
              "Quorbit: shared 300 walk(s)\n"
              "Quorbit: walks not shared yet: upload server returned 503 Service Unavailable\n"
              "Error: upload server returned 503 Service Unavailable\n");
    EXPECT_EQ(r.exit_code, 1);
    // Matches the end of each remembered key together with its value, which gives one hit per
    // walk.
    EXPECT_EQ(count_of(testing::read_file(state_file()), "\":" + std::to_string(now_)), 300u);

    r = run(server);
    EXPECT_EQ(r.err, "Quorbit: shared 300 walk(s)\nQuorbit: shared 50 walk(s)\n");
    EXPECT_EQ(r.exit_code, 0);
    auto bodies = server.upload_bodies("walks");
    ASSERT_EQ(bodies.size(), 3u) << "the 503 batch was not stored";
    std::string all = bodies[0] + bodies[1] + bodies[2];
    EXPECT_EQ(count_of(all, "\"map\":"), 650u);
    // The first and last map of each batch, where a walk lost or sent twice at a boundary would
    // show up.
    for (int map : {0, 299, 300, 599, 600, 649})
        EXPECT_EQ(count_of(all, "\"map\":" + std::to_string(map) + ","), 1u) << map;
}

TEST_F(ShareE2eTest, AnUnwritableStateFolderFailsThePassWithoutSendingTwice) {
    AccountRecords records;
    records.walks = testing::walk_items(2, now_);
    write_account("A", quorbit_file(records));
    fs::remove_all(config());
    // With a plain file in the place of the configuration folder, no state folder can be created
    // below it, and the save after the upload fails.
    testing::write_file(config(), "a file where the configuration folder should be");
    testing::SyncServer server;

    // Two passes of a watch run: the failed one, then one that waits.
    auto r = run(server, {"--watch"}, 6s);
    // A watch run does not end by itself, so being stopped at the time limit is the expected
    // outcome here; it shows that the failed save did not end the program.
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.err,
              "Quorbit: walks not shared yet: Not a directory (os error 20)\n"
              "Quorbit sync: Not a directory (os error 20)\n");
    // The server took the walks before the save failed, so they must not go out a second time
    // during the rest of the run.
    EXPECT_EQ(server.upload_bodies("walks").size(), 1u);
}

TEST_F(ShareE2eTest, FilesWrittenJustNowWaitAndBrokenFilesStopThePass) {
    AccountRecords records;
    records.walks = testing::walk_item(now_, 1);
    // An age of 0s makes the file too fresh to read. The run skips it silently and still counts as
    // a success.
    write_account("A", quorbit_file(records), 0s);
    testing::SyncServer server;
    auto r = run(server);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kFinished);
    EXPECT_TRUE(server.requests().empty());

    write_account("A", quorbit_file(records));
    // The outer table is never closed. The text is 31 bytes long with its newline, so the error is
    // reported at byte 31, the end of the input.
    write_account("B", "QuorbitDB = { walks = { 1, 2 }\n");
    write_account("C", quorbit_file(records));
    r = run(server);
    const std::string message = "cannot read " + file_of("B").string() + ": expected , or } (at byte 31)";
    // A comes before B, so its walk is shared and reported before the broken file ends the pass.
    EXPECT_EQ(r.err, "Quorbit: shared 1 walk(s)\nQuorbit: walks not shared yet: " + message + "\nError: " + message +
                         "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace qbt
