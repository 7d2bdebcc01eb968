// A disk that fills up, for tests: while a FileSizeLimit lives, no write of
// this process may take a file past a given size. Such a write fails with
// EFBIG ("File too large") as the system call itself, partway through if it
// starts below the limit, just as a full disk fails a write with ENOSPC.
#pragma once

#include <cstdint>

#include <sys/resource.h>

namespace qbt::testing {

class FileSizeLimit {
public:
    // Limits files to `bytes` bytes and ignores SIGXFSZ, which would
    // otherwise end the process. Throws std::runtime_error when the limit
    // cannot be set.
    explicit FileSizeLimit(std::uint64_t bytes);
    // Restores the limit and the signal's handling.
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_limit_{};
    void (*saved_handler_)(int) = nullptr;
};

}  // namespace qbt::testing
