#include "sv/storage.hpp"

#include <cstdint>

namespace qbt::sv {
namespace {

// Chunks grow with the file so that small files stay small and large ones
// need few chunks; past this size they stop growing.
constexpr std::size_t kMaxChunk = 1024 * 1024;

}  // namespace

void* SvStorage::allocate(std::size_t bytes, std::size_t align) {
    auto misalign = reinterpret_cast<std::uintptr_t>(next_) & (align - 1);
    std::size_t pad = misalign == 0 ? 0 : align - misalign;
    if (next_ == nullptr || pad + bytes > left_) {
        if (bytes > chunk_size_ / 4) {
            // A large block gets a chunk of its own; the current one stays open.
            // Plain new[] leaves the memory untouched, so no page is faulted in
            // before it is written.
            chunks_.emplace_back(new std::byte[bytes]);
            return chunks_.back().get();
        }
        chunks_.emplace_back(new std::byte[chunk_size_]);
        next_ = chunks_.back().get();
        left_ = chunk_size_;
        pad = 0;
        if (chunk_size_ < kMaxChunk) chunk_size_ *= 2;
    }
    std::byte* p = next_ + pad;
    next_ = p + bytes;
    left_ -= pad + bytes;
    return p;
}

}  // namespace qbt::sv
