# Cross-compiles for 64-bit Windows 10 and later with Debian's mingw-w64
# (the posix thread model, for std::thread and std::mutex):
#   cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
# Programs link libstdc++, libgcc and winpthread statically: each .exe stands
# alone beside the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QBT_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QBT_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QBT_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QBT_MINGW_TARGET}-windres)

# Windows 10 interfaces, the wide-character (UTF-16) forms of the API.
set(qbt_windows_flags "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_C_FLAGS_INIT "${qbt_windows_flags}")
set(CMAKE_CXX_FLAGS_INIT "${qbt_windows_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries and headers come from the mingw-w64 tree only; programs that run
# during the build (openssl for the test CA) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${QBT_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# RapidJSON is headers only and the same for every target, but Debian's
# package names /usr/include as their folder, which must not reach this
# compiler: cmake/mingw/ has a package file that names them alone.
set(RapidJSON_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "RapidJSON for the Windows build")
