#include "platform/memory.hpp"

#include <windows.h>

namespace qbt::platform {

void release_free_memory() {
    // The C runtime allocates from the process heap; compacting it joins the
    // free blocks and gives large free ones back to the system.
    (void)HeapCompact(GetProcessHeap(), 0);
}

}  // namespace qbt::platform
