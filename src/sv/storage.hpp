// Where the strings and table blocks of one parsed file live: a bump
// allocator, released all at once with its SvGlobals.
//
// Blocks go first into the part of the file's own bytes that the parser has
// finished with, when the parser was handed the file's buffer: those pages
// are already in memory, while each fresh page costs a page fault when it is
// first written, which on some machines takes longer than parsing the bytes
// of a page. What does not fit there goes into large chunks of fresh memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/byte_buffer.hpp"

namespace qbt::sv {

// A string in storage: a 32-bit length followed by its bytes.
inline std::string_view stored_string(const void* p) {
    std::uint32_t length;
    std::memcpy(&length, p, sizeof length);
    return {static_cast<const char*>(p) + sizeof length, length};
}

class SvStorage {
public:
    SvStorage() = default;
    // A storage that owns `input`, the bytes being parsed, and reuses them
    // below the limit set by reuse_input_before().
    explicit SvStorage(ByteBuffer input)
        : input_(std::move(input)), reuse_next_(input_.data()), reuse_end_(input_.data()) {}
    SvStorage(const SvStorage&) = delete;
    SvStorage& operator=(const SvStorage&) = delete;

    // Declares that the input before `limit` (a position in the bytes given
    // to the constructor) will not be read again. Nothing to do for a
    // storage without input.
    void reuse_input_before(const char* limit) {
        if (reuse_next_ != nullptr) reuse_end_ = input_.data() + (limit - input_.data());
    }

    // Uninitialised memory of `bytes` bytes aligned to `align` (a power of
    // two, at most 8), valid until the storage is destroyed.
    void* allocate(std::size_t bytes, std::size_t align) {
        if (reuse_next_ != nullptr) {
            const auto misalign = reinterpret_cast<std::uintptr_t>(reuse_next_) & (align - 1);
            const std::size_t pad = misalign == 0 ? 0 : align - misalign;
            if (static_cast<std::size_t>(reuse_end_ - reuse_next_) >= pad + bytes) {
                char* p = reuse_next_ + pad;
                reuse_next_ = p + bytes;
                return p;
            }
        }
        return allocate_fresh(bytes, align);
    }

    // Gives back the end of the block of `bytes` bytes at `block`, the last
    // one allocated, so that it takes `kept` bytes; returns where the block
    // is now. A block in a chunk of its own is copied to a smaller chunk
    // when that saves much.
    void* shrink_last(void* block, std::size_t bytes, std::size_t kept);

private:
    void* allocate_fresh(std::size_t bytes, std::size_t align);

    ByteBuffer input_;
    char* reuse_next_ = nullptr;  // the free part of the reused input
    char* reuse_end_ = nullptr;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t chunk_size_ = 16 * 1024;
    bool own_chunk_ = false;  // whether the last fresh block got a chunk of its own
};

}  // namespace qbt::sv
