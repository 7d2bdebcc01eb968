// The system's numbers for the failures tests provoke, so that one test
// states the expected message on Linux and on Windows alike.
#pragma once

#ifndef _WIN32
#include <cerrno>
#endif

namespace qbt::testing {

#ifdef _WIN32
inline constexpr int kNoSuchFile = 2;        // ERROR_FILE_NOT_FOUND
inline constexpr int kNoSuchFolder = 3;      // ERROR_PATH_NOT_FOUND
inline constexpr int kAlreadyExists = 183;   // ERROR_ALREADY_EXISTS
// A folder to be made where a file of that name stands, or below it.
inline constexpr int kFileInTheWay = 183;    // ERROR_ALREADY_EXISTS
inline constexpr int kFileInThePath = 183;
#else
inline constexpr int kNoSuchFile = ENOENT;
inline constexpr int kNoSuchFolder = ENOENT;
inline constexpr int kAlreadyExists = EEXIST;
inline constexpr int kFileInTheWay = EEXIST;
inline constexpr int kFileInThePath = ENOTDIR;
#endif

}  // namespace qbt::testing
