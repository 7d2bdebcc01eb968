// A flag raised once when the server stops, and waits that end early when it
// is raised, so that scripted stalls never hold up a shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qbt::sync_server {

class StopSignal {
public:
    void raise() {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }

    // True once the signal was raised.
    bool raised() {
        std::lock_guard lock(mutex_);
        return raised_;
    }

    // Waits for `duration`; false when the signal was raised before it ended.
    bool sleep_for(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, duration, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace qbt::sync_server
