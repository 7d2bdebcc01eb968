// The schedule of the sync pass: the pack step runs at most every ten
// minutes of monotonic time, failed or not, and only when enabled.
#include "qbt/network_run.hpp"

#include <gtest/gtest.h>

#include "share/account_records.hpp"
#include "support/fake_clock.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs single sync passes by hand against a local sync server and tells from the requests it
// logged which steps ran. The due times live in the SyncContext, so a test keeps one context
// through its passes and moves only the fake clock between them; no real waiting is involved.
class SyncScheduleTest : public ::testing::Test {
protected:
    SyncScheduleTest() {
        // WTF stays empty here: a test that wants walks to share has to write an account file
        // itself.
        fs::create_directories(game() / "WTF");
        testing::write_file(game() / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "");
        testing::write_file(tmp_ / "pack.json", "{\"pack\":\"Quorbit_Shared\",\"version\":1}");
    }
    fs::path game() const { return tmp_ / "_forever_"; }

    // A context as the network run builds it, at the fake clock's time.
    SyncContext make_context() {
        // Both steps get the current time as their due time, so the first pass of a test may run
        // either one without the clock moving.
        auto now = clock_.monotonic_now();
        state::CompanionState state;
        state.client = "0f8fad5b-d9cb-469f-a165-70867728950e";
        return SyncContext{.state_dir = tmp_ / "state",
                           .state = std::move(state),
                           .next_pack_time = now,
                           .next_share_time = now,
                           .http_client = net::build_http_client(),
                           .handled_files = {},
                           .output = output_,
                           .clock = clock_};
    }

    testing::TempDir tmp_;
    testing::FakeClock clock_;
    testing::CapturedOutput output_;
};

TEST_F(SyncScheduleTest, PackStepRunsAtMostEveryTenMinutes) {
    testing::SyncServer server({"--pack", (tmp_ / "pack.json").string()});
    SyncContext context = make_context();
    // The last two arguments switch the pack step and sharing; with sharing off, every request
    // counted below comes from the pack step.
    auto pass = [&] { return run_sync_pass(context, game(), server.url("/"), true, false); };

    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(server.requests().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        clock_.advance(5s);
        ASSERT_TRUE(pass().ok());
    }
    // The loop has used 15 s, so this step of 584 s ends at 599 s after the first pass, one second
    // short of due. The next second reaches exactly 600 s, which must already count as due.
    clock_.advance(599s - 15s);
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(server.requests().size(), 1u) << "still inside the ten minutes";
    clock_.advance(1s);
    ASSERT_TRUE(pass().ok());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SyncScheduleTest, AFailedPackStepAlsoWaitsTenMinutes) {
    testing::SyncServer server({"--status", "packs=503"});
    SyncContext context = make_context();
    auto pass = [&] { return run_sync_pass(context, game(), server.url(), true, false); };

    Status first = pass();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message(), "pack server returned 503 Service Unavailable");
    clock_.advance(5s);
    EXPECT_TRUE(pass().ok()) << "the pack step is not due, so the pass has nothing to do";
    EXPECT_EQ(server.requests().size(), 1u);
    // 5 s and 595 s make 600 s since the failure. The server still answers 503, so the failing
    // pass and the second request together show that the step was tried again.
    clock_.advance(595s);
    EXPECT_FALSE(pass().ok());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SyncScheduleTest, PackStepOnlyWhenEnabled) {
    testing::SyncServer server({"--pack", (tmp_ / "pack.json").string()});
    SyncContext context = make_context();
    // Sharing is on but no account file exists, so an empty request log means that the pack step
    // stayed out although its time had come.
    EXPECT_TRUE(run_sync_pass(context, game(), server.url(), false, true).ok());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SyncScheduleTest, WithoutAClientThePackStepFails) {
    SyncContext context = make_context();
    context.http_client.reset();
    // Nothing has to listen at this address: the error expected is the one for the missing client,
    // not one from a failed connection.
    Status result = run_sync_pass(context, game(), "https://127.0.0.1:9", true, false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full(), "no HTTP client");
    // The due time moves on by the full ten minutes even when the step fails for want of a client.
    EXPECT_EQ(context.next_pack_time, clock_.monotonic_now() + 600s);
}

TEST_F(SyncScheduleTest, APassUsesOneConnectionAndClosesItAtItsEnd) {
    testing::SyncServer server({"--pack", (tmp_ / "pack.json").string()});
    const fs::path file = game() / "WTF" / "Account" / "A" / "SavedVariables" / "Quorbit.lua";
    const std::int64_t now = unix_seconds(clock_.system_now());
    auto write_walks = [&](int count, int first_map) {
        testing::AccountRecords records;
        records.walks = testing::walk_items(count, now, first_map);
        testing::write_file(file, testing::quorbit_file(records));
        testing::set_modified(file, clock_.system_now() - 10s);
    };
    SyncContext context = make_context();
    auto pass = [&] { return run_sync_pass(context, game(), server.url(), true, true); };

    // 301 walks are one more than a batch of 300 holds, so the pass sends two walk requests after
    // the pack.
    write_walks(301, 0);
    Status first = pass();
    ASSERT_TRUE(first.ok()) << first.error().full();
    // Map numbers from 1000 keep this walk apart from the first 301 (maps 0 to 300), which are
    // already shared. After only 5 s the pack step is not due, so the second pass adds just one
    // request.
    write_walks(1, 1000);
    clock_.advance(5s);
    Status second = pass();
    ASSERT_TRUE(second.ok()) << second.error().full();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);  // the pack, two walk batches; one walk in the next pass
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(requests[2].connection, requests[0].connection);
    EXPECT_NE(requests[3].connection, requests[0].connection) << "the first pass closed its connection";
}

}  // namespace
}  // namespace qbt
