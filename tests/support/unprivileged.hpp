// Running a program as a user without privileges, for checks of file
// permissions that root would pass whatever the permissions say.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qbt::testing {

// The user and group such checks run as when the tests run as root: nobody.
inline constexpr unsigned kUnprivilegedId = 65534;

// `argv` arranged to run unprivileged: when this process is root, behind
// setpriv (util-linux, found on PATH) switching to kUnprivilegedId with no
// supplementary groups; otherwise unchanged, this user having no privileges
// to drop. Throws std::runtime_error when setpriv is needed but not found.
std::vector<std::string> unprivileged(std::vector<std::string> argv);

// Hands `path` and everything below it to the user unprivileged() runs as
// (when root; otherwise they are this user's already). Throws on failure.
void hand_over(const std::filesystem::path& path);

// Copies the program at `program` into `folder` (created if missing) and
// returns the copy's path: the build folder need not be open to that user.
std::filesystem::path copy_program(const std::filesystem::path& program, const std::filesystem::path& folder);

// Whether that user may write in the folder `path` but not read it, asked
// of the system by running `test -w` and `test -r` as that user. False
// too when those runs cannot be arranged.
bool writable_but_not_readable(const std::filesystem::path& path);

}  // namespace qbt::testing
