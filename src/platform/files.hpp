// The file system: attributes, listings, whole-file reads, and the steps of
// an atomic file replacement. Paths are native (std::filesystem::path).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/byte_buffer.hpp"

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
// them ("." and ".." left out). An entry whose record cannot be read is skipped.
Result<std::vector<Path>> list_directory(const Path& path);

// Reads the file from its start, at most `max_bytes` bytes. Other processes
// may go on reading, writing and deleting the file meanwhile. The buffer is
// sized from the file's size when it is opened, so that a file that does not
// grow is read into memory that is neither cleared first nor copied later.
Result<ByteBuffer> read_file(const Path& path, std::size_t max_bytes);

// Who may read what this program creates: ordinary (folders 0755, files 0644
// on Linux) or only the user (0700, 0600).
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
// on Linux; nothing to do on Windows).
Status flush_directory(const Path& path);

}  // namespace qbt::platform
