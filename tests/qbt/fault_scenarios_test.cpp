// Faults end to end: the test build of the program against the reference
// sync server's scripted faults (per request number, so that the request
// after the fault is served), a disk that fills up, and account folders with
// awkward names. Each scenario checks the exact messages and exit status,
// and that qbt.json and the server's store hold every record exactly once.
// Where the watch loop waits for minutes it runs in process on a fake clock,
// still against the real server and real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qbt/in_process_scenario.hpp"
#include "qbt/network_run.hpp"
#include "support/fake_clock.hpp"
#include "support/file_size_limit.hpp"
#include "support/process.hpp"
#include "support/sync_server.hpp"
#include "support/transport_text.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::replaced;
using testing::write_file;

const std::string kFinished = "Requested Quorbit sync finished.\n";
// 301 walks go out as two batches: 300, then 1.
constexpr int kWalks = 301;

class FaultScenariosTest : public testing::InProcessScenario {
protected:
    // An account file with `count` walks on maps first_map, first_map + 1, ...
    void write_walks(const std::string& account, int count, int first_map = 0) {
        write_account(account, walks_text(count, first_map));
    }

    testing::ProcessResult run(const std::string& server_url, std::vector<std::string> extra,
                               std::chrono::milliseconds timeout = 30s) {
        testing::ProcessOptions options;
        options.env = testing::clean_env((tmp_ / "home").string());
        options.env["XDG_CONFIG_HOME"] = config().string();
        options.timeout = timeout;
        std::vector<std::string> argv{QBT_COMPANION_TESTCA, "--wow-dir", game().string(), "--server", server_url};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return testing::run_process(argv, options);
    }
};

// `err` with the causes of its failure, which are the transport's or the
// parser's own wording, replaced by "(causes)": the block below "Caused by:"
// and, on a progress line, what follows `message` and ": ". Each cause must
// be present and on one line.
std::string with_causes_elided(const std::string& err, const std::string& message) {
    std::string out;
    const std::string heading = "\n\nCaused by:\n";
    std::size_t at = err.find(heading);
    std::string above = at == std::string::npos ? err : err.substr(0, at + 1);
    if (at != std::string::npos) {
        std::size_t lines = 0;
        for (std::size_t line = at + heading.size(); line < err.size(); ++lines) {
            std::size_t end = std::min(err.find('\n', line), err.size());
            EXPECT_TRUE(testing::is_transport_text(err.substr(line, end - line)));
            line = end + 1;
        }
        EXPECT_GE(lines, 1u) << err;
    }
    for (std::size_t line = 0; line < above.size();) {
        std::size_t end = std::min(above.find('\n', line), above.size());
        std::string text = above.substr(line, end - line);
        std::size_t found = text.find(message + ": ");
        if (!message.empty() && found != std::string::npos)
            text = text.substr(0, found + message.size()) + ": (causes)";
        out += text + "\n";
        line = end + 1;
    }
    return at == std::string::npos ? out : out + "(causes)\n";
}

// One scripted fault against the sharing of 301 walks in one run, then a
// second run against the same server with the fault gone.
struct ShareFaultCase {
    const char* name;
    std::vector<std::string> server_args;
    std::string err;  // "{url}" is the walks URL; transport causes replaced by "(causes)"
    int exit_code;
    std::vector<std::string> requests;
    std::size_t remembered;  // walks in qbt.json after the first run
    std::string second_err;
    std::map<std::size_t, int> stored;  // after both runs: times stored -> walks
};

TEST_F(FaultScenariosTest, ShareFaultsGiveTheirMessagesAndLoseOrRepeatNoWalk) {
    const std::string W = "POST /v1/walks ";
    const std::string sending = "error sending request for url ({url})";
    const std::string all = "Quorbit: shared 300 walk(s)\nQuorbit: shared 1 walk(s)\n";
    const ShareFaultCase cases[] = {
        // The server closes the connection before any answer: nothing was
        // stored, nothing is remembered, and the next run sends all.
        {"reset before the head", {"--status", "walks#1=503", "--drop", "walks#1=head"},
         "Quorbit: walks not shared yet: " + sending + ": (causes)\nError: " + sending + "\n(causes)\n", 1,
         {W + "503"}, 0, all, {{1, kWalks}}},
        // The same on the second batch, whose request reuses the connection
        // of the first: the transport takes a reused connection that closes
        // before any answer for one the server had closed while idle, and
        // sends the request once more on a new one. The server had stored
        // the dropped request, so that walk is stored twice though the run
        // saw one success: delivery is at least once.
        {"reset before the head on a reused connection", {"--drop", "walks#2=head"}, all, 0,
         {W + "200", W + "200", W + "200"}, kWalks, "", {{1, kWalks - 1}, {2, 1}}},
        // Accepted and stored, then the body is cut: the status counts.
        {"2xx cut mid-body", {"--drop", "walks#1=body"}, all, 0, {W + "200", W + "200"}, kWalks, "", {{1, kWalks}}},
        // Slow, but well within the client's limits: every batch goes through.
        {"stall before the head", {"--stall-head", "walks#1=1"}, all, 0, {W + "200", W + "200"}, kWalks, "",
         {{1, kWalks}}},
        {"stall mid-body", {"--stall-body", "walks#1=1"}, all, 0, {W + "200", W + "200"}, kWalks, "", {{1, kWalks}}},
        {"trickling body", {"--trickle", "walks#1=0.2"}, all, 0, {W + "200", W + "200"}, kWalks, "", {{1, kWalks}}},
        // A 2xx whose body never ends: drained up to a bound, then the
        // connection is given up and the next batch takes a new one (a
        // client that read on would end only at the run's time limit).
        {"2xx with an endless body", {"--endless-body", "walks#1=on"}, all, 0, {W + "200", W + "200"}, kWalks, "",
         {{1, kWalks}}},
        {"5xx on the second batch", {"--status", "walks#2=500"},
         "Quorbit: shared 300 walk(s)\n"
         "Quorbit: walks not shared yet: upload server returned 500 Internal Server Error\n"
         "Error: upload server returned 500 Internal Server Error\n",
         1, {W + "200", W + "500"}, 300, "Quorbit: shared 1 walk(s)\n", {{1, kWalks}}},
        {"3xx is not followed", {"--status", "walks#1=307", "--location", "https://127.0.0.1:1/v1/walks"},
         "Quorbit: walks not shared yet: upload server returned 307 Temporary Redirect\n"
         "Error: upload server returned 307 Temporary Redirect\n",
         1, {W + "307"}, 0, all, {{1, kWalks}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(state_file());
        write_walks("A", kWalks);
        testing::SyncServer server(c.server_args);

        auto r = run(server.url(), {"--share"});
        const std::string url = server.url("/v1/walks");
        EXPECT_EQ(with_causes_elided(r.err, "error sending request for url (" + url + ")"),
                  replaced(c.err, "{url}", url));
        EXPECT_EQ(r.out, c.exit_code == 0 ? kFinished : "");
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(requests(server), c.requests);
        EXPECT_EQ(remembered_walks(kWalks), c.remembered);

        r = run(server.url(), {"--share"});
        EXPECT_EQ(r.err, c.second_err);
        EXPECT_EQ(r.out, kFinished);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(remembered_walks(kWalks), static_cast<std::size_t>(kWalks));
        EXPECT_EQ(stored_walks(server, kWalks), c.stored);
        EXPECT_EQ(names_in(state_dir()), std::vector<std::string>{"qbt.json"});
    }
}

TEST_F(FaultScenariosTest, ConnectionRefusedStopsTheShareAndKeepsEveryWalk) {
    write_walks("A", 2);
    const std::string url = "https://127.0.0.1:1";
    const std::string state = read_file(state_file());
    auto r = run(url, {"--share"});
    const std::string sending = "error sending request for url (" + url + "/v1/walks)";
    EXPECT_EQ(with_causes_elided(r.err, sending),
              "Quorbit: walks not shared yet: " + sending + ": (causes)\nError: " + sending + "\n(causes)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(state_file()), state);
}

// One fault on the pack's request in a single run.
struct PackFaultCase {
    const char* name;
    std::string pack;  // served content
    std::vector<std::string> server_args;
    std::string err;  // "{url}" is the pack's URL; transport causes replaced by "(causes)"
};

TEST_F(FaultScenariosTest, PackFaultsInstallNothingOrTheWholePack) {
    const std::string installed = "Quorbit: installed Quorbit_Shared data 3 (was none); /reload to use it\n";
    const PackFaultCase cases[] = {
        {"empty 200", "", {}, "Error: pack is not JSON\n(causes)\n"},
        {"garbage 200", "\x01garbage", {}, "Error: pack is not JSON\n(causes)\n"},
        {"reset before the head", kPack, {"--drop", "packs=head"},
         "Error: error sending request for url ({url})\n(causes)\n"},
        {"endless body", kPack, {"--endless-body", "packs=on"}, "Error: pack is too large\n"},
        {"stall before the head", kPack, {"--stall-head", "packs=1"}, installed},
        {"stall mid-body", kPack, {"--stall-body", "packs=1"}, installed},
        {"trickling body", kPack, {"--trickle", "packs=0.1"}, installed},
        {"5xx", kPack, {"--status", "packs=502"}, "Error: pack server returned 502 Bad Gateway\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(shared_dir());
        write_file(pack_path(), c.pack);
        std::vector<std::string> args{"--pack", pack_path().string()};
        args.insert(args.end(), c.server_args.begin(), c.server_args.end());
        testing::SyncServer server(args);
        const std::string state = read_file(state_file());

        auto r = run(server.url(), {"--download-packs"});
        const bool ok = c.err == installed;
        const std::string url = server.url("/v1/packs/Quorbit_Shared");
        EXPECT_EQ(with_causes_elided(r.err, ""), replaced(c.err, "{url}", url));
        EXPECT_EQ(r.exit_code, ok ? 0 : 1);
        EXPECT_EQ(r.out, ok ? kFinished : "");
        EXPECT_EQ(requests(server).size(), 1u);
        if (ok) {
            EXPECT_EQ(names_in(shared_dir()), (std::vector<std::string>{"Quorbit_Shared.toc", "Shared.lua"}));
            EXPECT_NE(read_file(state_file()).find("\"Quorbit_Shared\""), std::string::npos);
        } else {
            EXPECT_FALSE(fs::exists(shared_dir()));
            EXPECT_EQ(read_file(state_file()), state);
        }
    }
}

// A full disk fails the run with the system's text and leaves the old files
// whole and no temporaries; the next run with room does all of it, and
// nothing the server took is sent again.
TEST_F(FaultScenariosTest, ADiskThatFillsUpFailsTheRunAndTheNextOneFinishes) {
    testing::SyncServer server({"--pack", pack_path().string()});
    // Big enough for what the run reads and prints, too small for Shared.lua.
    write_file(pack_path(), "{\"pack\":\"Quorbit_Shared\",\"version\":3,\"pad\":\"" + std::string(8000, 'p') + "\"}");
    const std::string state = read_file(state_file());
    testing::ProcessResult r;
    {
        testing::FileSizeLimit limit(4000);  // inherited by the program only
        r = run(server.url(), {"--download-packs"});
    }
    EXPECT_EQ(r.err, "Error: File too large (os error 27)\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(names_in(shared_dir()), std::vector<std::string>{});
    EXPECT_EQ(read_file(state_file()), state);

    r = run(server.url(), {"--download-packs"});
    EXPECT_EQ(r.err, "Quorbit: installed Quorbit_Shared data 3 (was none); /reload to use it\n");
    EXPECT_EQ(r.exit_code, 0);
}

// The save after the first batch fails for want of room; the watch loop
// keeps the batch in memory, pauses sharing, and once there is room again
// sends only the rest and saves everything.
TEST_F(FaultScenariosTest, ADiskThatFillsUpDuringASaveLosesAndRepeatsNothingInAWatch) {
    testing::SyncServer server;
    write_walks("A", kWalks);
    const std::string state = read_file(state_file());

    testing::FakeClock clock;
    clock.set_system(std::chrono::system_clock::now());
    testing::CapturedOutput output;
    NetworkEnvironment env(output, clock);
    env.watch_pass_limit = 181;  // pass 180 comes 900 s later
    std::optional<testing::FileSizeLimit> limit(std::in_place, 4000);
    std::string state_after_failure;
    clock.on_sleep = [&](std::size_t count) {
        if (count == 1) {
            limit.reset();
            state_after_failure = read_file(state_file());
        }
    };
    Options options;
    options.server = server.url("/");
    options.share = true;
    options.watch = true;
    ASSERT_TRUE(run_network(options, game(), env).ok());

    EXPECT_EQ(output.err_text,
              "Quorbit: walks not shared yet: File too large (os error 27)\n"
              "Quorbit sync: File too large (os error 27)\n"
              "Quorbit: shared 1 walk(s)\n");
    EXPECT_EQ(state_after_failure, state);
    EXPECT_EQ(requests(server), (std::vector<std::string>{"POST /v1/walks 200", "POST /v1/walks 200"}));
    EXPECT_EQ(remembered_walks(kWalks), static_cast<std::size_t>(kWalks));
    EXPECT_EQ(stored_walks(server, kWalks), (std::map<std::size_t, int>{{1, kWalks}}));
    EXPECT_EQ(names_in(state_dir()), std::vector<std::string>{"qbt.json"});
}

// A real watch run: the pack's first request fails, the loop prints it and
// goes on, and the next pass (5 s later; the pack waits ten minutes) shares.
TEST_F(FaultScenariosTest, AWatchRunPrintsAFailedPassAndSharesOnTheNext) {
    struct Case {
        const char* name;
        std::vector<std::string> fault;
        std::string first_line;  // "{url}" is the pack's URL
        std::string answer;      // the pack request's status in the server's log
    };
    const Case cases[] = {
        {"5xx", {"--status", "packs#1=503"}, "Quorbit sync: pack server returned 503 Service Unavailable\n", "503"},
        {"reset before the head", {"--status", "packs#1=503", "--drop", "packs#1=head"},
         "Quorbit sync: error sending request for url ({url}): (causes)\n", "503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(state_file());
        write_walks("A", 2);
        std::vector<std::string> args{"--pack", pack_path().string()};
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        testing::SyncServer server(args);
        const std::string url = server.url("/v1/packs/Quorbit_Shared");

        auto r = run(server.url(), {"--download-packs", "--share", "--watch"}, 8s);
        EXPECT_TRUE(r.timed_out) << "the watch loop never ends by itself";
        EXPECT_EQ(with_causes_elided(r.err, "error sending request for url (" + url + ")"),
                  replaced(c.first_line, "{url}", url) + "Quorbit: shared 2 walk(s)\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(requests(server),
                  (std::vector<std::string>{"GET /v1/packs/Quorbit_Shared " + c.answer, "POST /v1/walks 200"}));
        EXPECT_EQ(remembered_walks(2), 2u);
        EXPECT_EQ(stored_walks(server, 2), (std::map<std::size_t, int>{{1, 2}}));
    }
}

// The state folder's path is taken by a file: the pack is installed whole,
// then the run fails on recording it; once the folder can be made, the next
// run records it without installing it again.
TEST_F(FaultScenariosTest, AStateFolderTakenByAFileFailsThePackRunAfterTheInstall) {
    testing::SyncServer server({"--pack", pack_path().string()});
    fs::remove_all(config());
    write_file(config(), "a file where the configuration folder should be");
    auto r = run(server.url(), {"--download-packs"});
    EXPECT_EQ(r.err,
              "Quorbit: installed Quorbit_Shared data 3 (was none); /reload to use it\n"
              "Error: Not a directory (os error 20)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(names_in(shared_dir()), (std::vector<std::string>{"Quorbit_Shared.toc", "Shared.lua"}));
    EXPECT_EQ(read_file(config()), "a file where the configuration folder should be");

    fs::remove(config());
    r = run(server.url(), {"--download-packs"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kFinished);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(read_file(state_file()).find("\"Quorbit_Shared\""), std::string::npos);
}

// Account folders named with spaces, letters beyond ASCII and a leading dot
// are shared like any other, in byte order; a broken file among them is
// named in the message byte for byte.
TEST_F(FaultScenariosTest, AccountFolderNamesWithSpacesNonAsciiAndALeadingDot) {
    write_walks(".hidden", 1, 0);
    write_walks("My Account", 2, 1);
    write_walks("\xC3\x9C" "ber K\xC3\xB6nig", 3, 3);  // "Über König"
    write_file(file_of("\xC3\xBF last"), "QuorbitDB = {");  // "ÿ last"
    testing::set_modified(file_of("\xC3\xBF last"), std::chrono::system_clock::now() - 10s);
    testing::SyncServer server;

    auto r = run(server.url(), {"--share"});
    const std::string message =
        "cannot read " + file_of("\xC3\xBF last").string() + ": unexpected character (at byte 13)";
    EXPECT_EQ(r.err,
              "Quorbit: shared 1 walk(s)\nQuorbit: shared 2 walk(s)\nQuorbit: shared 3 walk(s)\n"
              "Quorbit: walks not shared yet: " + message + "\nError: " + message + "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(remembered_walks(6), 6u);
    EXPECT_EQ(stored_walks(server, 6), (std::map<std::size_t, int>{{1, 6}}));
}

}  // namespace
}  // namespace qbt
