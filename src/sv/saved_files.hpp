// The addon's per-account SavedVariables files: finding them, deciding which
// to read in a share pass, reading them within the size limit, and recording
// those that were handled.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/byte_buffer.hpp"
#include "sv/parser.hpp"
#include "sv/value.hpp"

namespace qbt::sv {

using Path = std::filesystem::path;

// The largest file that is read, in bytes.
inline constexpr std::uint64_t kMaxSavedFileSize = 67'108'864;
// How long a file must have been left alone before it is read: the game may
// still be writing it.
inline constexpr std::int64_t kQuietSeconds = 3;

// A file's last write (a Windows file time: 100-ns intervals since
// 1601-01-01 UTC) and size in bytes, as the file system reports them.
struct FileStamp {
    std::uint64_t modified = 0;
    std::uint64_t size = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp each file had when its content was last handled completely; it
// lives for the whole run and keeps unchanged files from being read again.
using HandledFiles = std::map<Path, FileStamp>;

// One file read in this pass.
struct SavedFile {
    Path path;
    std::uint64_t modified = 0;
    std::uint64_t size = 0;
    SvGlobals globals;
    // The time right after the parse, whole seconds since the Unix epoch (UTC).
    std::int64_t now = 0;
};


// `<game_dir>/WTF/Account/<entry>/SavedVariables/Quorbit.lua` for every entry
// of the accounts folder where that path is a regular file (links followed),
// ordered by account folder name in the system's own form (bytes on Linux,
// UTF-16 code units on Windows) unit by unit, a prefix first. Empty when the
// accounts folder cannot be listed.
std::vector<Path> find_saved_variables_files(const Path& game_dir);

// The file's stamp; nothing when its metadata cannot be read.
std::optional<FileStamp> read_file_stamp(const Path& path);

// Whether a file with the metadata `stamp` is read in this pass: not when the
// metadata is missing, the file is unchanged since it was handled (same write
// time, and the same size or one over the limit), it is over the size limit,
// or its last write is in the future or less than kQuietSeconds whole
// seconds before `now`.
bool is_selected(const Path& path, const std::optional<FileStamp>& stamp, const HandledFiles& handled,
                 std::chrono::system_clock::time_point now);

// Reads the file's stamp and applies is_selected(): the stamp to read the
// file with, or nothing when it is skipped this pass.
std::optional<FileStamp> select_saved_file(const Path& path, const HandledFiles& handled,
                                           std::chrono::system_clock::time_point now);

// The content of a SavedVariables file: at most kMaxSavedFileSize bytes of
// valid UTF-8. Fails with the system's error text, "not a regular file" (a
// FIFO, device or folder, refused without waiting for it), "SavedVariables
// file is too large", or the UTF-8 validation message.
Result<ByteBuffer> read_saved_bytes(const Path& path);

// Reads and parses a SavedVariables file, the UTF-8 check made in the
// parser's pass over the content: fails as read_saved_bytes() does (with
// the UTF-8 message whenever the content is not valid UTF-8, whether or not
// it also fails to parse), or with "cannot read {path}: {parse error}".
Result<SvGlobals> read_and_parse(const Path& path);

// Reads and parses a selected file as read_and_parse() does; `stamp` is the
// one it was selected with. The system time of `clock`, taken after the
// parse, gives SavedFile::now.
Result<SavedFile> read_saved_file(const Path& path, FileStamp stamp, Clock& clock = system_clock());

// The addon's saved table, the global QuorbitDB; Nil when the file has none.
SvValue saved_table(const SavedFile& file);

// Notes that the file's content with this stamp has been handled completely.
void record_handled(HandledFiles& handled, const Path& path, FileStamp stamp);

}  // namespace qbt::sv
