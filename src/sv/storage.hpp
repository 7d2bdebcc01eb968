// Where the strings and table blocks of one parsed file live: a bump
// allocator over large chunks, released all at once with its SvGlobals.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace qbt::sv {

class SvStorage {
public:
    SvStorage() = default;
    SvStorage(const SvStorage&) = delete;
    SvStorage& operator=(const SvStorage&) = delete;

    // Uninitialised memory of `bytes` bytes aligned to `align` (a power of
    // two, at most 8), valid until the storage is destroyed.
    void* allocate(std::size_t bytes, std::size_t align);

private:
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t chunk_size_ = 16 * 1024;
};

}  // namespace qbt::sv
