// Operating-system errors as error values.
#pragma once

#include <string>

#include "base/error.hpp"

namespace qbt::platform {

// "{text} (os error {code})" with the system's own text for `code`,
// for example "No such file or directory (os error 2)".
std::string os_error_text(int code);

// An Error whose message is os_error_text(code).
Error os_error(int code);

// os_error() for the calling thread's last system error (errno, GetLastError).
Error last_os_error();

}  // namespace qbt::platform
