/*
 * Lowers the process-wide file size limit for an object's lifetime and then puts back what it
 * saved.
 */
#include "support/file_size_limit.hpp"

#include <csignal>
#include <stdexcept>

namespace qbt::testing {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_limit_) != 0) throw std::runtime_error("getrlimit(RLIMIT_FSIZE) failed");
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; keeping the hard one lets the destructor raise the limit again
    // without privileges.
    rlimit limit = saved_limit_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::signal(SIGXFSZ, saved_handler_);
        throw std::runtime_error("setrlimit(RLIMIT_FSIZE) failed");
    }
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
    std::signal(SIGXFSZ, saved_handler_);
}

}  // namespace qbt::testing
