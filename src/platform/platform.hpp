// The platform seam: everything this program asks of the operating system.
// Each header below stands for one Windows interface and has a POSIX
// implementation (*_posix.cpp) used on Linux; a Windows implementation
// (*_win32.cpp) slots in beside it. No other code includes system headers.
#pragma once

#include "platform/app_data.hpp"
#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/os_error.hpp"
#include "platform/random.hpp"
#include "platform/registry.hpp"
#include "platform/windows_paths.hpp"
