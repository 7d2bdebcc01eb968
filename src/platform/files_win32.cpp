#include "platform/files.hpp"

#include <algorithm>
#include <utility>

#include <windows.h>

#include "platform/os_error.hpp"
#include "platform/wide_text_win32.hpp"

namespace qbt::platform {
namespace {

// Every handle this file opens lets other processes go on reading, writing,
// renaming and deleting the entry: the game must never find a file locked
// by the companion.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The largest count one ReadFile or WriteFile is given.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// FileReader and NewFile keep their handle as an integer; -1 is
// INVALID_HANDLE_VALUE, which they use for "none" too.
constexpr std::intptr_t kNoHandle = -1;
HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t as_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

struct OwnedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~OwnedHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Opens the entry at `path`, links followed, folders too (that is what
// FILE_FLAG_BACKUP_SEMANTICS allows), with the given access.
HANDLE open_existing(const Path& path, DWORD access) {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The attributes of an open entry; false with the system's error set when
// they cannot be read.
bool info_of(HANDLE handle, FileInfo& info) {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!GetFileInformationByHandle(handle, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info.kind = EntryKind::directory;
    } else {
        // Devices and pipes open by name too; only a file on a disk counts as one.
        info.kind = GetFileType(handle) == FILE_TYPE_DISK ? EntryKind::file : EntryKind::other;
    }
    info.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    info.modified = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

}  // namespace

std::string display(const Path& path) { return utf8_from_wide_lossy(path.native()); }

Result<FileInfo> file_info(const Path& path) {
    // A handle for the attributes alone disturbs no one; unlike
    // GetFileAttributesExW, opening one follows a symbolic link.
    OwnedHandle entry{open_existing(path, FILE_READ_ATTRIBUTES)};
    if (entry.handle == INVALID_HANDLE_VALUE) return last_os_error();
    FileInfo info;
    if (!info_of(entry.handle, info)) return last_os_error();
    return info;
}

Result<std::vector<Path>> list_directory(const Path& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((path / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // An empty drive root has not even "." and "..".
        if (error == ERROR_FILE_NOT_FOUND && platform::is_directory(path)) return std::vector<Path>{};
        return os_error(static_cast<int>(error));
    }
    std::vector<Path> entries;
    do {
        std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back(path / name);
    } while (FindNextFileW(search, &found));  // the end, or an unreadable record
    FindClose(search);
    return entries;
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_), size_(other.size_) {
    other.handle_ = kNoHandle;
}

FileReader::~FileReader() {
    if (handle_ != kNoHandle) CloseHandle(as_handle(handle_));
}

Result<std::size_t> FileReader::read_some(char* buffer, std::size_t capacity) {
    DWORD count = static_cast<DWORD>(std::min(capacity, kMaxTransfer));
    DWORD read = 0;
    if (!ReadFile(as_handle(handle_), buffer, count, &read, nullptr)) return last_os_error();
    return static_cast<std::size_t>(read);
}

Result<FileReader> open_for_reading(const Path& path) {
    // Folders open too, so that they are refused as not regular files below
    // rather than with the system's "access denied". Opening a device or a
    // pipe by name never waits: a busy pipe fails at once.
    HANDLE handle = open_existing(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) return last_os_error();
    FileReader file(as_value(handle), 0);
    FileInfo info;
    if (!info_of(handle, info)) return last_os_error();
    if (info.kind != EntryKind::file) return Error(std::string(kNotRegularFile));
    file.size_ = info.size;
    return file;
}

// New folders and files take the access list their parent folder passes on:
// under the roaming application-data folder, where the program writes its
// own files, that is the user's alone.
Status create_directories(const Path& path, Privacy privacy) {
    if (path.empty()) return success();
    if (CreateDirectoryW(path.c_str(), nullptr)) return success();
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND && path.has_parent_path() && path.parent_path() != path) {
        QBT_TRY(create_directories(path.parent_path(), privacy));
        if (CreateDirectoryW(path.c_str(), nullptr)) return success();
        error = GetLastError();
    }
    if (platform::is_directory(path)) return success();
    return os_error(static_cast<int>(error));
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = other.handle_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

NewFile::~NewFile() { (void)close(); }

Status NewFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD count = static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer));
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), bytes.data(), count, &written, nullptr)) return last_os_error();
        if (written == 0) return Error("failed to write whole buffer");
        bytes.remove_prefix(written);
    }
    return success();
}

Status NewFile::flush() {
    if (!FlushFileBuffers(as_handle(handle_))) return last_os_error();
    return success();
}

Status NewFile::close() {
    if (handle_ == kNoHandle) return success();
    HANDLE handle = as_handle(std::exchange(handle_, kNoHandle));
    if (!CloseHandle(handle)) return last_os_error();
    return success();
}

Result<NewFile> create_new_file(const Path& path, Privacy) {
    // CREATE_NEW fails on any entry of that name; FILE_FLAG_OPEN_REPARSE_POINT
    // makes a symbolic link count as that entry even when its target is missing.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_os_error();
    return NewFile(as_value(handle));
}

Status rename_replace(const Path& from, const Path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_os_error();
    return success();
}

void remove_file_quietly(const Path& path) { (void)DeleteFileW(path.c_str()); }

// Windows has no flush of a folder's entries: a renamed entry stands as the
// file system keeps it.
Status flush_directory(const Path&) { return success(); }

}  // namespace qbt::platform
