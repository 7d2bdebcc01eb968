// A FIFO that no process writes to, for checks that a reader never waits
// for a writer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace qbt::testing {

// Makes a FIFO at `path`. Should a reader still wait on it once `patience`
// has passed, the guard opens it for writing and closes it again, which ends
// the wait: a faulty reader then fails its test (see rescued()) instead of
// hanging it. Throws when the FIFO cannot be made.
class UnwrittenFifo {
public:
    explicit UnwrittenFifo(std::filesystem::path path,
                           std::chrono::milliseconds patience = std::chrono::seconds(10));
    ~UnwrittenFifo();
    UnwrittenFifo(const UnwrittenFifo&) = delete;
    UnwrittenFifo& operator=(const UnwrittenFifo&) = delete;

    // Whether a reader was found waiting and had to be released.
    bool rescued() const { return rescued_; }

private:
    void guard();

    std::filesystem::path path_;
    std::chrono::milliseconds patience_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

}  // namespace qbt::testing
