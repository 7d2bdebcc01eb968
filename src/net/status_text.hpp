// How an HTTP status code is written in messages.
#pragma once

#include <string>

namespace qbt::net {

// "{code} {phrase}" with the registered reason phrase of the code, such as
// "404 Not Found", or "{code} <unknown status code>" for a code without one
// (599, 419).
std::string describe_status(int code);

}  // namespace qbt::net
