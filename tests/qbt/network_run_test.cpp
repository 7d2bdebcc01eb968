/*
 * Drives run_network inside the test process and checks its result, the text it prints and the
 * pauses it asks for. Each test gets a temporary game folder and its own XDG_CONFIG_HOME, so no
 * real settings are touched. Time comes from a fake clock whose on_sleep hook runs between watch
 * passes; the tests change files there, and watch_pass_limit ends the loop. Sleep n comes just
 * before pass n, counting passes from 0. The last test also starts a reference sync server and
 * compares the printed lines with the requests that server saw.
 */
#include "qbt/network_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "share/account_records.hpp"
#include "support/fake_clock.hpp"
#include "support/scoped_env.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::ScopedEnv;

class NetworkRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(addon_dir());
        testing::write_file(addon_dir() / "Quorbit.toc", "");
        // WTF stays without an Account folder, so a pass finds nothing to share unless the test
        // writes an account file itself.
        fs::create_directories(game() / "WTF");
    }
    fs::path game() const { return tmp_ / "_forever_"; }
    fs::path addon_dir() const { return game() / "Interface" / "AddOns" / "Quorbit"; }

    Options share_options(bool watch) {
        Options o;
        // No test here starts a server at this address; the one that needs answers overwrites the
        // field with its own server's URL.
        o.server = "https://127.0.0.1:9/";
        o.share = true;
        o.watch = watch;
        return o;
    }

    // The order of these members matters: config_ takes its value from tmp_, and env_ is built
    // from output_ and clock_, so each must come after what it uses.
    testing::TempDir tmp_;
    ScopedEnv config_{"XDG_CONFIG_HOME", (tmp_ / "config").string()};
    testing::FakeClock clock_;
    testing::CapturedOutput output_;
    NetworkEnvironment env_{output_, clock_};
};

TEST_F(NetworkRunTest, SinglePassReportsTheFinishedSync) {
    ASSERT_TRUE(run_network(share_options(false), game(), env_).ok());
    EXPECT_EQ(output_.out_text, "Requested Quorbit sync finished.\n");
    EXPECT_EQ(output_.err_text, "");
    EXPECT_TRUE(clock_.sleeps.empty());
    EXPECT_FALSE(fs::exists(tmp_ / "config")) << "nothing to save, nothing written";
}

// Only the addon folder goes, the game folder stays. The failure comes back as the returned
// status, and the finished line must not be printed.
TEST_F(NetworkRunTest, SinglePassFailsWhenTheAddonIsGone) {
    fs::remove_all(addon_dir());
    Status result = run_network(share_options(false), game(), env_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full(), "Quorbit addon not found");
    EXPECT_EQ(output_.out_text, "");
}

TEST_F(NetworkRunTest, NoApplicationDataFolder) {
    // Both variables have to go: by the XDG convention an unset XDG_CONFIG_HOME falls back to a
    // folder under HOME.
    ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    Status result = run_network(share_options(false), game(), env_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "could not locate your application data folder");
}

TEST_F(NetworkRunTest, WatchLoopReportsFailedPassesAndGoesOn) {
    // The addon disappears during the first pause: every later pass fails.
    clock_.on_sleep = [&](std::size_t count) {
        if (count == 1) fs::remove_all(addon_dir());
    };
    // Four passes: pass 0 still finds the addon, passes 1 to 3 fail, hence three error lines. The
    // run itself still returns ok.
    env_.watch_pass_limit = 4;
    ASSERT_TRUE(run_network(share_options(true), game(), env_).ok());
    EXPECT_EQ(output_.out_text, "") << "the watch loop never prints the finished line";
    EXPECT_EQ(output_.err_text,
              "Quorbit sync: Quorbit addon not found\n"
              "Quorbit sync: Quorbit addon not found\n"
              "Quorbit sync: Quorbit addon not found\n");
    // Four sleeps for four passes: a failed pass does not change the pause, and the last pass is
    // followed by one too.
    EXPECT_EQ(clock_.sleeps, (std::vector<std::chrono::milliseconds>{5s, 5s, 5s, 5s}));
}

TEST_F(NetworkRunTest, TheAddonComingBackEndsTheFailures) {
    fs::remove_all(addon_dir());
    // Passes 0 and 1 fail; the addon returns in the second sleep, so passes 2 and 3 add no error
    // line.
    clock_.on_sleep = [&](std::size_t count) {
        if (count == 2) testing::write_file(addon_dir() / "Quorbit.toc", "");
    };
    env_.watch_pass_limit = 4;
    ASSERT_TRUE(run_network(share_options(true), game(), env_).ok());
    EXPECT_EQ(output_.err_text, "Quorbit sync: Quorbit addon not found\nQuorbit sync: Quorbit addon not found\n");
}

// A watch run against the reference server: a failed share pass pauses
// sharing for fifteen minutes while the pack step keeps its ten; a file
// that has not changed is never read again, a changed one is.
TEST_F(NetworkRunTest, WatchPausesSharingAfterAFailureAndRereadsOnlyChangedFiles) {
    const std::int64_t start = 1'800'000'000;
    clock_.set_system(std::chrono::system_clock::time_point(std::chrono::seconds(start)));
    testing::write_file(tmp_ / "pack.json", "{\"pack\":\"Quorbit_Shared\",\"version\":1}");
    testing::SyncServer server({"--pack", (tmp_ / "pack.json").string(), "--status", "timings#1=404"});
    const fs::path file = game() / "WTF" / "Account" / "A" / "SavedVariables" / "Quorbit.lua";
    auto write_account = [&](const std::string& text) {
        testing::write_file(file, text);
        // The time is set from the fake clock, as a plain write would stamp the file with the real
        // time.
        testing::set_modified(file, clock_.system_now() - 10s);
    };
    testing::AccountRecords records;
    records.walks = testing::walk_item(start, 1);
    // The sighting gives the pass a timings request besides the walks. Timings go first, so the
    // 404 on the first one also holds back the walk.
    records.departures = testing::sighting_entry("7", "R", start);
    write_account(testing::quorbit_file(records));
    const std::string original = testing::read_file(file);
    // Kept so that the file can later be given different content under an unchanged size and time.
    const auto written = fs::last_write_time(file);

    // Passes run every 5 s: pass n at n * 5 s.
    clock_.on_sleep = [&](std::size_t count) {
        // Pass 190 (950 s) comes after the pause has ended at 900 s, so only the unchanged size
        // and time keep the file from being read. Reading it would add a "cannot read" line before
        // pass 200.
        if (count == 190) {  // same size, same time, content that cannot parse
            testing::write_file(file, std::string(original.size(), '!'));
            fs::last_write_time(file, written);
        } else if (count == 200) {  // touched: read again, and it fails
            testing::set_modified(file, clock_.system_now() - 10s);
        } else if (count == 201) {  // a new walk; waits for the pause to end
            // The stamp, start + 1000, is not ahead of the clock, which stands at 1005 s for pass
            // 201.
            records.walks += testing::walk_item(start + 1000, 2);
            write_account(testing::quorbit_file(records));
        }
    };
    Options options = share_options(true);
    options.server = server.url("/");
    options.download_packs = true;
    // Passes 0 to 380: the failure at pass 200 (1000 s) pauses sharing for 900 s, so 1900 s, pass
    // 380, is the first that can send the new walk.
    env_.watch_pass_limit = 381;
    ASSERT_TRUE(run_network(options, game(), env_).ok());

    const std::string not_taken = "the server does not take timetables yet";
    const std::string cannot_read = "cannot read " + file.string() + ": expected a variable name (at byte 0)";
    EXPECT_EQ(output_.err_text,
              "Quorbit: installed Quorbit_Shared data 1 (was none); /reload to use it\n"  // pass 0
              "Quorbit: walks not shared yet: " + not_taken + "\n"
              "Quorbit sync: " + not_taken + "\n"
              "Quorbit: shared 1 sighting(s) and 0 flight time(s)\n"  // pass 180, 900 s later
              "Quorbit: shared 1 walk(s)\n"
              "Quorbit: walks not shared yet: " + cannot_read + "\n"  // pass 200
              "Quorbit sync: " + cannot_read + "\n"
              "Quorbit: shared 1 walk(s)\n");  // pass 380, 900 s after pass 200
    std::vector<std::string> requests;
    for (const auto& r : server.requests())
        requests.push_back(r.request_line.substr(0, r.request_line.find(" HTTP")) + " " + r.answer.substr(0, 3));
    // The failed read at 1000 s sends nothing. At 1900 s the file holds two walks and the
    // sighting, yet only the new walk is sent, as the rest was shared at 900 s. Pack requests keep
    // to every 120th pass throughout.
    EXPECT_EQ(requests, (std::vector<std::string>{
                            "GET /v1/packs/Quorbit_Shared 200", "POST /v1/timings 404",   // 0 s
                            "GET /v1/packs/Quorbit_Shared 304",                            // 600 s
                            "POST /v1/timings 200", "POST /v1/walks 200",                  // 900 s
                            "GET /v1/packs/Quorbit_Shared 304",                            // 1200 s
                            "GET /v1/packs/Quorbit_Shared 304",                            // 1800 s
                            "POST /v1/walks 200",                                          // 1900 s
                        }));
}

}  // namespace
}  // namespace qbt
