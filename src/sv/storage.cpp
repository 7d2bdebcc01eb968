#include "sv/storage.hpp"

#include <cstdint>
#include <cstring>

namespace qbt::sv {
namespace {

// Chunks grow with the file so that small files stay small and large ones
// need few chunks; past this size they stop growing.
constexpr std::size_t kMaxChunk = 1024 * 1024;

}  // namespace

void* SvStorage::allocate_fresh(std::size_t bytes, std::size_t align) {
    auto misalign = reinterpret_cast<std::uintptr_t>(next_) & (align - 1);
    std::size_t pad = misalign == 0 ? 0 : align - misalign;
    own_chunk_ = false;
    if (next_ == nullptr || pad + bytes > left_) {
        if (bytes > chunk_size_ / 4) {
            // A large block gets a chunk of its own; the current one stays open.
            // Plain new[] leaves the memory untouched, so no page is faulted in
            // before it is written.
            chunks_.emplace_back(new std::byte[bytes]);
            own_chunk_ = true;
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

void* SvStorage::shrink_last(void* block, std::size_t bytes, std::size_t kept) {
    auto* start = static_cast<char*>(block);
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const auto input = reinterpret_cast<std::uintptr_t>(input_.data());
    if (at >= input && at < input + input_.capacity()) {
        reuse_next_ = start + kept;
    } else if (!own_chunk_) {
        next_ -= bytes - kept;
        left_ += bytes - kept;
    } else if (kept < bytes / 2) {
        auto smaller = std::unique_ptr<std::byte[]>(new std::byte[kept]);
        std::memcpy(smaller.get(), block, kept);
        chunks_.back() = std::move(smaller);
        return chunks_.back().get();
    }
    return block;
}

}  // namespace qbt::sv
