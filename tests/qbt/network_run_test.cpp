#include "qbt/network_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_clock.hpp"
#include "support/scoped_env.hpp"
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
        fs::create_directories(game() / "WTF");
    }
    fs::path game() const { return tmp_ / "_forever_"; }
    fs::path addon_dir() const { return game() / "Interface" / "AddOns" / "Quorbit"; }

    Options share_options(bool watch) {
        Options o;
        o.server = "https://127.0.0.1:9/";
        o.share = true;
        o.watch = watch;
        return o;
    }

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

TEST_F(NetworkRunTest, SinglePassFailsWhenTheAddonIsGone) {
    fs::remove_all(addon_dir());
    Status result = run_network(share_options(false), game(), env_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full(), "Quorbit addon not found");
    EXPECT_EQ(output_.out_text, "");
}

TEST_F(NetworkRunTest, NoApplicationDataFolder) {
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
    env_.watch_pass_limit = 4;
    ASSERT_TRUE(run_network(share_options(true), game(), env_).ok());
    EXPECT_EQ(output_.out_text, "") << "the watch loop never prints the finished line";
    EXPECT_EQ(output_.err_text,
              "Quorbit sync: Quorbit addon not found\n"
              "Quorbit sync: Quorbit addon not found\n"
              "Quorbit sync: Quorbit addon not found\n");
    EXPECT_EQ(clock_.sleeps, (std::vector<std::chrono::milliseconds>{5s, 5s, 5s, 5s}));
}

TEST_F(NetworkRunTest, TheAddonComingBackEndsTheFailures) {
    fs::remove_all(addon_dir());
    clock_.on_sleep = [&](std::size_t count) {
        if (count == 2) testing::write_file(addon_dir() / "Quorbit.toc", "");
    };
    env_.watch_pass_limit = 4;
    ASSERT_TRUE(run_network(share_options(true), game(), env_).ok());
    EXPECT_EQ(output_.err_text, "Quorbit sync: Quorbit addon not found\nQuorbit sync: Quorbit addon not found\n");
}

}  // namespace
}  // namespace qbt
