// A block of bytes, such as a file's content, whose memory is not cleared
// when it is made: bytes read into it land in memory that nothing touched
// before, so each page is written once, by the read itself.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace qbt {

class ByteBuffer {
public:
    ByteBuffer() = default;
    // Room for `capacity` bytes, none of them in use yet.
    explicit ByteBuffer(std::size_t capacity)
        : bytes_(capacity != 0 ? new char[capacity] : nullptr), capacity_(capacity) {}

    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    // The bytes in use. A buffer reads as text wherever a string_view is taken.
    std::string_view view() const { return {bytes_.get(), size_}; }
    operator std::string_view() const { return view(); }

    // Declares the first `size` bytes (at most capacity()) in use; those past
    // the old size must have been written.
    void set_size(std::size_t size) {
        assert(size <= capacity_);
        size_ = size;
    }

    // Moves the bytes in use into a new block of `capacity` bytes, at least
    // size().
    void reallocate(std::size_t capacity) {
        assert(capacity >= size_);
        ByteBuffer bigger(capacity);
        if (size_ != 0) std::memcpy(bigger.data(), data(), size_);
        bigger.size_ = size_;
        *this = std::move(bigger);
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

}  // namespace qbt
