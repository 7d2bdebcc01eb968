// The file functions that are the same on every system, built on that
// system's own file_info(), open_for_reading() and FileReader::read_some().
#include <algorithm>

#include "platform/files.hpp"

namespace qbt::platform {

bool is_directory(const Path& path) {
    auto info = file_info(path);
    return info.ok() && info->kind == EntryKind::directory;
}

bool is_regular_file(const Path& path) {
    auto info = file_info(path);
    return info.ok() && info->kind == EntryKind::file;
}

Result<ByteBuffer> FileReader::read_rest(std::size_t max_bytes) {
    // Room for the whole file as it is now, plus one byte to notice growth.
    std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(size_, max_bytes));
    ByteBuffer data(std::min(max_bytes, expected + 1));
    while (data.size() < max_bytes) {
        if (data.size() == data.capacity()) data.reallocate(std::min(max_bytes, data.capacity() * 2 + 4096));
        QBT_TRY_ASSIGN(std::size_t n, read_some(data.data() + data.size(), data.capacity() - data.size()));
        if (n == 0) break;
        data.set_size(data.size() + n);
    }
    return data;
}

Result<ByteBuffer> read_file(const Path& path, std::size_t max_bytes) {
    QBT_TRY_ASSIGN(FileReader file, open_for_reading(path));
    return file.read_rest(max_bytes);
}

}  // namespace qbt::platform
