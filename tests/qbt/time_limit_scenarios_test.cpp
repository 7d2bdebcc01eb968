// Stalls past the client's time limits, end to end in process: the network
// run with a client whose limits are one second (the program's are a
// minute, too long for a test) against the reference sync server, which
// stalls before the head or in the middle of the body for five. Each case
// checks the message, the run's result, qbt.json and the server's store,
// then that the next run or watch pass, the fault gone, shares or installs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/http_client.hpp"
#include "qbt/in_process_scenario.hpp"
#include "qbt/network_run.hpp"
#include "support/fake_clock.hpp"
#include "support/transport_text.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::replaced;

constexpr std::chrono::milliseconds kLimit{1000};
// How long the server stalls: far past kLimit, so only the limit ends the wait.
const std::string kStall = "5";
// 301 walks go out as two batches: 300, then 1.
constexpr int kWalks = 301;
const std::string kFinished = "Requested Quorbit sync finished.\n";
const std::string kInstalled = "Quorbit: installed Quorbit_Shared data 3 (was none); /reload to use it\n";

net::Limits short_limits() { return {.connect = 2000ms, .head = kLimit, .body_read = kLimit}; }

// The line the client's time limit gives for a request to `url` stalled
// before its head (`part` "head") or in its body ("body"), with the
// transport's own text of the time-out as "(transport)".
std::string timed_out(const std::string& url, const std::string& part) {
    const std::string message = part == "head" ? "error sending request for url (" + url + ")"
                                               : "error reading response body for url (" + url + ")";
    return message + ": (transport): operation timed out after " + std::to_string(kLimit.count()) +
           " milliseconds waiting for the response " + part;
}

// `text` with the transport's wording between a URL's "): " and the
// client's own ": operation timed out" replaced by "(transport)", after
// checking its shape: the transport's texts may change with its version.
std::string with_transport_elided(std::string text) {
    const std::string own = ": operation timed out";
    for (std::size_t at = text.find("): "); at != std::string::npos; at = text.find("): ", at + 1)) {
        std::size_t from = at + 3;
        std::size_t to = text.find(own, from);
        if (to == std::string::npos || text.find('\n', from) < to) continue;
        EXPECT_TRUE(testing::is_transport_text(text.substr(from, to - from)));
        text.replace(from, to - from, "(transport)");
    }
    return text;
}

class TimeLimitScenariosTest : public testing::InProcessScenario {
protected:
    struct Run {
        Status status;
        std::string err;
        std::string out;
        // The failure in one line, transport text elided; empty on success.
        std::string failure() const { return status.ok() ? "" : with_transport_elided(status.error().one_line()); }
    };

    // One network run on a fake clock as the program makes it, but with the
    // short limits; a watch run stops after `passes`.
    Run run(const testing::SyncServer& server, bool packs, bool share, std::size_t passes = 0) {
        testing::FakeClock clock;
        clock.set_system(std::chrono::system_clock::now());
        testing::CapturedOutput output;
        NetworkEnvironment env(output, clock);
        env.make_http_client = [] { return net::build_http_client(short_limits()); };
        Options options;
        options.server = server.url("/");
        options.download_packs = packs;
        options.share = share;
        options.watch = passes > 0;
        if (passes > 0) env.watch_pass_limit = passes;
        Status status = run_network(options, game(), env);
        if (passes > 0) {
            EXPECT_EQ(clock.sleeps.size(), passes) << "the watch loop goes on after each failure";
        }
        return {std::move(status), with_transport_elided(output.err_text), std::move(output.out_text)};
    }
};

// One stall against the sharing of 301 walks in one run, then a second run
// against the same server, the fault gone (it hits only the numbered request).
struct ShareStallCase {
    const char* name;
    std::vector<std::string> server_args;
    std::string err;  // "{timeout}" is timed_out() for the walks URL's head
    std::vector<std::string> requests;
    std::size_t remembered;  // walks in qbt.json after the first run
    std::string second_err;
    std::map<std::size_t, int> stored;  // after both runs: times stored -> walks
};

TEST_F(TimeLimitScenariosTest, ShareStallsPastTheLimitsLoseNoWalk) {
    const std::string W = "POST /v1/walks ";
    const std::string all = "Quorbit: shared 300 walk(s)\nQuorbit: shared 1 walk(s)\n";
    const std::string failed = "Quorbit: walks not shared yet: {timeout}\n";
    const ShareStallCase cases[] = {
        // The server refuses the batch, then stalls before saying so: nothing
        // stored, nothing remembered; the next run sends everything once.
        {"stall before the head, nothing stored", {"--status", "walks#1=503", "--stall-head", "walks#1=" + kStall},
         failed, {W + "503"}, 0, all, {{1, kWalks}}},
        // The server stores the batch, then stalls: the client cannot tell
        // this from the case above and sends the batch again. Delivery is at
        // least once; telling repeated keys apart is the server's part.
        {"stall before the head after the server stored", {"--stall-head", "walks#1=" + kStall}, failed,
         {W + "200"}, 0, all, {{1, 1}, {2, kWalks - 1}}},
        // The first batch is remembered, the second stalls on the reused
        // connection: the next run sends only that one.
        {"stall before the head of the second batch",
         {"--status", "walks#2=503", "--stall-head", "walks#2=" + kStall},
         "Quorbit: shared 300 walk(s)\n" + failed, {W + "200", W + "503"}, 300, "Quorbit: shared 1 walk(s)\n",
         {{1, kWalks}}},
        // The head says 200 and the body stalls: the status counts, and the
        // next batch goes on a new connection.
        {"stall mid-body", {"--stall-body", "walks#1=" + kStall}, all, {W + "200", W + "200"}, kWalks, "",
         {{1, kWalks}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_account("A", walks_text(kWalks));
        write_fresh_state();
        testing::SyncServer server(c.server_args);
        const std::string timeout = timed_out(server.url("/v1/walks"), "head");

        Run first = run(server, false, true);
        const std::string err = replaced(c.err, "{timeout}", timeout);
        const bool fails = err != all;
        EXPECT_EQ(first.err, err);
        EXPECT_EQ(first.failure(), fails ? timeout : "");
        EXPECT_EQ(first.out, fails ? "" : kFinished);
        EXPECT_EQ(requests(server), c.requests);
        EXPECT_EQ(remembered_walks(kWalks), c.remembered);

        Run second = run(server, false, true);
        EXPECT_EQ(second.failure(), "");
        EXPECT_EQ(second.err, c.second_err);
        EXPECT_EQ(second.out, kFinished);
        EXPECT_EQ(remembered_walks(kWalks), static_cast<std::size_t>(kWalks));
        EXPECT_EQ(stored_walks(server, kWalks), c.stored);
        EXPECT_EQ(names_in(state_dir()), std::vector<std::string>{"qbt.json"});
    }
}

// A stalled pack fails the run with the client's error (the program prints
// it as "Error: ..." and exits with 1), installs nothing and records
// nothing; the next run installs the whole pack.
TEST_F(TimeLimitScenariosTest, PackStallsPastTheLimitsInstallNothingThenTheWholePack) {
    const std::pair<std::string, std::string> cases[] = {
        {"--stall-head", "head"},
        {"--stall-body", "body"},
    };
    for (const auto& [option, part] : cases) {
        SCOPED_TRACE(option);
        fs::remove_all(shared_dir());
        write_fresh_state();
        const std::string state = read_file(state_file());
        testing::SyncServer server({"--pack", pack_path().string(), option, "packs#1=" + kStall});

        Run first = run(server, true, false);
        EXPECT_EQ(first.failure(), timed_out(server.url("/v1/packs/Quorbit_Shared"), part));
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(first.out, "");
        EXPECT_FALSE(fs::exists(shared_dir()));
        EXPECT_EQ(read_file(state_file()), state);

        Run second = run(server, true, false);
        EXPECT_EQ(second.failure(), "");
        EXPECT_EQ(second.err, kInstalled);
        EXPECT_EQ(second.out, kFinished);
        EXPECT_EQ(requests(server), (std::vector<std::string>{"GET /v1/packs/Quorbit_Shared 200",
                                                              "GET /v1/packs/Quorbit_Shared 200"}));
        EXPECT_EQ(names_in(shared_dir()), (std::vector<std::string>{"Quorbit_Shared.toc", "Shared.lua"}));
        EXPECT_NE(read_file(state_file()).find("\"Quorbit_Shared\""), std::string::npos);
        EXPECT_EQ(names_in(state_dir()), std::vector<std::string>{"qbt.json"});
    }
}

// A watch run: a stalled pass prints its failure and the loop goes on; the
// pack step comes back after its ten minutes, sharing after its fifteen,
// and both succeed, the faults gone.
TEST_F(TimeLimitScenariosTest, AWatchRunGoesOnAfterStallsAndFinishesOnLaterPasses) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        std::string err;  // "{pack head}", "{pack body}", "{walks head}": timed_out() lines
        std::vector<std::string> requests;
    };
    const std::string P = "GET /v1/packs/Quorbit_Shared ";
    const std::string W = "POST /v1/walks ";
    const std::string all = "Quorbit: shared 300 walk(s)\nQuorbit: shared 1 walk(s)\n";
    const Case cases[] = {
        // Pass 0: the pack stalls, which ends the pass. Pass 1: the walks
        // stall. Pass 120 (600 s on): the pack. Pass 181 (900 s after pass 1):
        // the walks.
        {"both stall before the head",
         {"--stall-head", "packs#1=" + kStall, "--status", "walks#1=503", "--stall-head", "walks#1=" + kStall},
         "Quorbit sync: {pack head}\n"
         "Quorbit: walks not shared yet: {walks head}\nQuorbit sync: {walks head}\n" +
             kInstalled + all,
         {P + "200", W + "503", P + "200", W + "200", W + "200"}},
        // Pass 0: the pack's body stalls. Pass 1 shares. Pass 120: the pack.
        {"the pack's body stalls", {"--stall-body", "packs#1=" + kStall}, "Quorbit sync: {pack body}\n" + all + kInstalled,
         {P + "200", W + "200", W + "200", P + "200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(shared_dir());
        write_fresh_state();
        write_account("A", walks_text(kWalks));
        std::vector<std::string> args{"--pack", pack_path().string()};
        args.insert(args.end(), c.faults.begin(), c.faults.end());
        testing::SyncServer server(args);
        const std::string pack_url = server.url("/v1/packs/Quorbit_Shared");

        Run watch = run(server, true, true, 182);
        EXPECT_EQ(watch.failure(), "");
        EXPECT_EQ(watch.out, "");
        std::string err = replaced(c.err, "{pack head}", timed_out(pack_url, "head"));
        err = replaced(err, "{pack body}", timed_out(pack_url, "body"));
        err = replaced(err, "{walks head}", timed_out(server.url("/v1/walks"), "head"));
        EXPECT_EQ(watch.err, err);
        EXPECT_EQ(requests(server), c.requests);
        EXPECT_EQ(stored_walks(server, kWalks), (std::map<std::size_t, int>{{1, kWalks}}));
        EXPECT_EQ(remembered_walks(kWalks), static_cast<std::size_t>(kWalks));
        EXPECT_EQ(names_in(shared_dir()), (std::vector<std::string>{"Quorbit_Shared.toc", "Shared.lua"}));
        EXPECT_NE(read_file(state_file()).find("\"Quorbit_Shared\""), std::string::npos);
        EXPECT_EQ(names_in(state_dir()), std::vector<std::string>{"qbt.json"});
    }
}

}  // namespace
}  // namespace qbt
