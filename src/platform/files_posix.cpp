#include "platform/files.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_time.hpp"
#include "base/utf8.hpp"
#include "platform/os_error.hpp"

#include <algorithm>
#include <limits>

namespace qbt::platform {
namespace {

// Closes a descriptor once: Linux closes it even when close() reports
// EINTR, so a second call could close a descriptor opened meanwhile.
int close_descriptor(int fd) { return ::close(fd); }

}  // namespace

// File names are bytes on Linux; messages are UTF-8 text.
std::string display(const Path& path) {
    std::string text;
    utf8::append_lossy(text, path.native());
    return text;
}

Result<FileInfo> file_info(const Path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_os_error();
    FileInfo info;
    info.kind = S_ISREG(st.st_mode)   ? EntryKind::file
                : S_ISDIR(st.st_mode) ? EntryKind::directory
                                      : EntryKind::other;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modified = file_time_of_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return info;
}

Result<std::vector<Path>> list_directory(const Path& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return last_os_error();
    std::vector<Path> entries;
    while (true) {
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;  // the end, or an unreadable record
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(path / name);
    }
    ::closedir(dir);
    return entries;
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_), size_(other.size_) {
    other.handle_ = -1;
}

FileReader::~FileReader() {
    if (handle_ >= 0) close_descriptor(static_cast<int>(handle_));
}

Result<std::size_t> FileReader::read_some(char* buffer, std::size_t capacity) {
    while (true) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return last_os_error();
    }
}

Result<FileReader> open_for_reading(const Path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. It stays set on
    // the regular file: reads of one never wait on it, and where one could (a
    // mandatory lock on an old kernel) an error is better than a hang.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return last_os_error();
    FileReader file(fd, 0);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_os_error();
    if (!S_ISREG(st.st_mode)) return Error(std::string(kNotRegularFile));
    file.size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return file;
}

Status create_directories(const Path& path, Privacy privacy) {
    mode_t mode = privacy == Privacy::owner_only ? 0700 : 0777;
    if (path.empty()) return success();
    if (::mkdir(path.c_str(), mode) == 0) return success();
    int err = errno;
    if (err == ENOENT && path.has_parent_path() && path.parent_path() != path) {
        QBT_TRY(create_directories(path.parent_path(), privacy));
        if (::mkdir(path.c_str(), mode) == 0) return success();
        err = errno;
    }
    if (platform::is_directory(path)) return success();
    return os_error(err);
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

NewFile::~NewFile() { (void)close(); }

Status NewFile::write_all(std::string_view bytes) {
    int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (n == 0) return Error("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return success();
}

Status NewFile::flush() {
    if (::fsync(static_cast<int>(handle_)) != 0) return last_os_error();
    return success();
}

Status NewFile::close() {
    if (handle_ < 0) return success();
    int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (close_descriptor(fd) != 0 && errno != EINTR) return last_os_error();
    return success();
}

Result<NewFile> create_new_file(const Path& path, Privacy privacy) {
    mode_t mode = privacy == Privacy::owner_only ? 0600 : 0644;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return last_os_error();
    return NewFile(fd);
}

Status rename_replace(const Path& from, const Path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return success();
}

void remove_file_quietly(const Path& path) { (void)::unlink(path.c_str()); }

Status flush_directory(const Path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Renaming needs only write and search permission on the folder, opening
    // it needs read permission too; without it the new entry stands as it is.
    if (fd < 0) return success();
    Status status = success();
    if (::fsync(fd) != 0) status = last_os_error();
    close_descriptor(fd);
    return status;
}

}  // namespace qbt::platform
