#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "state/state_file.hpp"
#include "state/state_json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "test_states.hpp"

namespace qbt::state {
namespace {

namespace fs = std::filesystem;
using qbt::testing::TempDir;

// Kills a process that keeps saving a large state at random moments; after
// every kill the file must hold one complete generation, never an older one
// than before.
TEST(CrashConsistencyTest, KilledSaverLeavesTheOldOrTheNewRecord) {
    const int kills = 150;
    TempDir dir;
    ASSERT_TRUE(save_state(generation_state(0), dir.path()).ok());

    std::random_device seed_source;
    const unsigned seed = seed_source();
    std::mt19937 rng(seed);
    // Kill after 1 to max_delay ms. The bound grows while kills come before
    // any save completes (a busy machine) and shrinks back when they do not.
    int max_delay = 25;

    std::int64_t last = 0;
    int newer = 0;
    for (int i = 0; i < kills; ++i) {
        qbt::testing::ProcessOptions options;
        options.env = qbt::testing::clean_env(dir.path().string());
        options.timeout = std::chrono::milliseconds(std::uniform_int_distribution<int>(1, max_delay)(rng));
        auto run = qbt::testing::run_process({QBT_STATE_SAVER, dir.path().string(), std::to_string(last + 1)}, options);
        ASSERT_TRUE(run.timed_out && run.signal == SIGKILL) << "saver ended by itself: " << run.err;

        std::string text = qbt::testing::read_file(dir / kStateFileName);
        auto loaded = state_from_json(text);
        ASSERT_TRUE(loaded.has_value()) << "kill " << i << " (seed " << seed << ") left " << text.size()
                                        << " unreadable bytes";
        std::int64_t generation = loaded->packs["Quorbit_Shared"].version;
        ASSERT_EQ(*loaded, generation_state(generation)) << "kill " << i << " (seed " << seed << ")";
        ASSERT_GE(generation, last) << "an older record came back (seed " << seed << ")";
        if (generation > last) {
            ++newer;
            max_delay = std::max(max_delay - 10, 25);
        } else {
            max_delay = std::min(max_delay + 10, 500);
        }
        last = generation;
    }

    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with(".qbt-")) ++leftovers;
    // Without saves completing between kills the test would prove nothing.
    EXPECT_GT(newer, kills / 4);
    std::printf("[count] state crash consistency: %d kills survived (%d with a newer record, "
                "%d killed mid-write, %lld saves)\n",
                kills, newer, leftovers, static_cast<long long>(last));
}

}  // namespace
}  // namespace qbt::state
