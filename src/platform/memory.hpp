// The process's memory as the operating system sees it.
#pragma once

namespace qbt::platform {

// Hands memory that the allocator holds but the program has freed back to
// the system, so that a large freed block does not keep the process big.
void release_free_memory();

}  // namespace qbt::platform
