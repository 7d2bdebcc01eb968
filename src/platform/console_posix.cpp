/*
 * Writes straight to the file descriptors, without a buffer of its own, until the text is out or
 * an error ends the attempt.
 */
#include "platform/console.hpp"

#include <csignal>
#include <cerrno>
#include <unistd.h>

namespace qbt::platform {
namespace {

void write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (n == 0) return;
        // If a pipe takes 4096 of 10000 bytes, the loop goes on with the other 5904.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

// With the signal ignored, such a write fails with EPIPE instead, and write_fd() gives up quietly.
void init_console() { std::signal(SIGPIPE, SIG_IGN); }

void write_stdout(std::string_view utf8) { write_fd(STDOUT_FILENO, utf8); }
void write_stderr(std::string_view utf8) { write_fd(STDERR_FILENO, utf8); }

}  // namespace qbt::platform
