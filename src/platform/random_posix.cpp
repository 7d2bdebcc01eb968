/*
 * Fills the caller's span from getrandom, looping because one call may return fewer bytes than
 * asked.
 */
#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>

#include "platform/os_error.hpp"

namespace qbt::platform {

Status fill_random(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            // A signal can interrupt the call before it delivers anything; asking again loses
            // nothing.
            if (errno == EINTR) continue;
            return last_os_error();
        }
        done += static_cast<std::size_t>(n);
    }
    return success();
}

}  // namespace qbt::platform
