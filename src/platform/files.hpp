// The file system: attributes, listings, reads of regular files, and the
// steps of an atomic file replacement. Paths are native
// (std::filesystem::path).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/byte_buffer.hpp"

namespace qbt::platform {

using Path = std::filesystem::path;

// The path as UTF-8 text for messages.
std::string display(const Path& path);

enum class EntryKind { file, directory, other };

struct FileInfo {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;      // in bytes
    std::uint64_t modified = 0;  // last write as a Windows file time: 100-ns
                                 // intervals since 1601-01-01 UTC
};

// Attributes of the entry at `path`, symbolic links followed.
Result<FileInfo> file_info(const Path& path);

// Whether `path` is a directory / a regular file, links followed; any error
// in reading the attributes counts as no.
bool is_directory(const Path& path);
bool is_regular_file(const Path& path);

// Full paths of the entries of a directory, in the order the system lists
// them ("." and ".." left out). Fails when the directory cannot be opened;
// should the listing break off later, the entries read so far.
Result<std::vector<Path>> list_directory(const Path& path);

// The error of open_for_reading() for an entry that is not a regular file.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// A regular file open for reading from its start. Other processes may go on
// reading, writing and deleting the file meanwhile. Closed on destruction.
class FileReader {
public:
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    ~FileReader();

    // The file's size in bytes when it was opened.
    std::uint64_t size() const { return size_; }

    // Reads the next bytes, at most `capacity` of them, into `buffer`: how
    // many were read, 0 at the end of the file. Retries interrupted reads.
    Result<std::size_t> read_some(char* buffer, std::size_t capacity);

    // Reads on to the end of the file, at most `max_bytes` bytes. The buffer
    // is sized from size(), so that a file that does not grow is read into
    // memory that is neither cleared first nor copied later.
    Result<ByteBuffer> read_rest(std::size_t max_bytes);

private:
    friend Result<FileReader> open_for_reading(const Path& path);
    FileReader(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
};

// Opens the regular file at `path`, links followed, for reading. Never waits
// for another process: a FIFO that nobody writes to is refused at once like
// any other entry that is not a regular file. Fails with the system's error,
// or with kNotRegularFile for a folder, FIFO, device, socket or other
// special entry (the kind of the entry actually opened decides, so a swap
// between a check and the open cannot slip one through).
Result<FileReader> open_for_reading(const Path& path);

// Reads a regular file from its start, at most `max_bytes` bytes:
// open_for_reading(), then read_rest(). Fails as those do.
Result<ByteBuffer> read_file(const Path& path, std::size_t max_bytes);

// Who may read what this program creates: ordinary (on Linux folders 0777
// less the process's umask, usually 0755, and files 0644) or only the user
// (0700, 0600).
enum class Privacy { ordinary, owner_only };

// Creates a folder and every missing ancestor; folders that exist are fine.
Status create_directories(const Path& path, Privacy privacy);

// A file created by create_new_file, open for writing. Closed on destruction
// if close() was not called.
class NewFile {
public:
    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // Writes every byte: continues partial writes and retries interrupted
    // ones; a write that accepts nothing fails with "failed to write whole buffer".
    Status write_all(std::string_view bytes);
    // Forces the written data to the disk.
    Status flush();
    // Closes the file; later calls do nothing.
    Status close();

private:
    friend Result<NewFile> create_new_file(const Path& path, Privacy privacy);
    explicit NewFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

// Creates a new file for writing only. Fails if any entry of that name
// exists; a symbolic link of that name counts as existing and is not followed.
Result<NewFile> create_new_file(const Path& path, Privacy privacy);

// Renames `from` to `to`, replacing an existing file at `to`.
Status rename_replace(const Path& from, const Path& to);

// Deletes a file, ignoring whatever the deletion reports.
void remove_file_quietly(const Path& path);

// Makes the entries of a folder durable after a rename (fsync of the folder
// on Linux; nothing to do on Windows). A folder that cannot be opened for
// this, such as one the user may write but not read, is left as it is and
// counts as done: its entries stand, only their durability is not forced.
// Fails with the system's error when the flush of the opened folder fails.
Status flush_directory(const Path& path);

}  // namespace qbt::platform
