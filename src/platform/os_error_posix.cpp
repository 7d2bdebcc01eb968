#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace qbt::platform {

std::string os_error_text(int code) {
    char buf[256];
    // The GNU variant may return a static string instead of filling `buf`.
    const char* text = strerror_r(code, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return Error(os_error_text(code)); }

Error last_os_error() { return os_error(errno); }

}  // namespace qbt::platform
