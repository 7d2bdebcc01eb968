#include "platform/memory.hpp"

#include <malloc.h>

namespace qbt::platform {

void release_free_memory() {
    // glibc keeps freed heap memory for reuse; malloc_trim returns the free
    // pages, also those in the middle of the heap.
    malloc_trim(0);
}

}  // namespace qbt::platform
