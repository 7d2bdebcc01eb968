#include "support/fifo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace qbt::testing {

UnwrittenFifo::UnwrittenFifo(std::filesystem::path path, std::chrono::milliseconds patience)
    : path_(std::move(path)), patience_(patience) {
    if (::mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("cannot make a FIFO at " + path_.string());
    thread_ = std::thread([this] { guard(); });
}

UnwrittenFifo::~UnwrittenFifo() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void UnwrittenFifo::guard() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, patience_, [this] { return stopping_; })) return;
    // A writer that does not wait succeeds only while a reader has the FIFO
    // open, waiting in open() or read(); its arrival and departure end that.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; })) {
        int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) rescued_ = true;
        ::close(fd);
    }
}

}  // namespace qbt::testing
