// Functions of the operating system's own libraries, looked up while the
// program runs: for interfaces that not every version of the system has.
#pragma once

namespace qbt::platform {

// A function's address, to be cast to the function's real type.
using SystemFunction = void (*)();

// The function `name` of the system library `library` (a file name such as
// "icu.dll"), or nullptr when the system has no such library or the library
// no such function. Libraries are loaded from the system's own folder only,
// never from the program's or the current folder, and stay loaded. On Linux
// none are looked up yet: always nullptr.
SystemFunction system_function(const char* library, const char* name);

}  // namespace qbt::platform
