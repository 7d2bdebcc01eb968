#include "state/atomic_file.hpp"

#include <utility>

#include "state/stale_temporaries.hpp"
#include "state/uuid.hpp"

namespace qbt::state {

using platform::Path;

AtomicFileWriter::AtomicFileWriter(platform::NewFile file, Path destination, Path temp, Path folder)
    : file_(std::move(file)), destination_(std::move(destination)), temp_(std::move(temp)), folder_(std::move(folder)) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : file_(std::move(other.file_)),
      destination_(std::move(other.destination_)),
      temp_(std::move(other.temp_)),
      folder_(std::move(other.folder_)),
      open_(std::exchange(other.open_, false)),
      failure_(std::move(other.failure_)) {}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

Result<AtomicFileWriter> AtomicFileWriter::create(const Path& destination, platform::Privacy privacy) {
    // "dir/name/" names the entry "dir/name" (trailing separators ignored).
    Path entry = destination.has_filename() ? destination : destination.parent_path();
    if (entry.empty() || !entry.has_relative_path()) return Error("no parent dir");
    Path parent = entry.parent_path();
    QBT_TRY(platform::create_directories(parent, privacy));

    QBT_TRY_ASSIGN(Uuid id, random_uuid());
    Path folder = parent.empty() ? Path(".") : parent;
    Path temp = parent / (".qbt-" + id.text() + ".tmp");
    return create_at(destination, temp, folder, privacy);
}

Result<AtomicFileWriter> AtomicFileWriter::create_at(const Path& destination, const Path& temp, const Path& folder,
                                                     platform::Privacy privacy) {
    QBT_TRY_ASSIGN(platform::NewFile file, platform::create_new_file(temp, privacy));
    return AtomicFileWriter(std::move(file), destination, temp, folder);
}

Status AtomicFileWriter::fail(Error error) {
    (void)file_.close();
    platform::remove_file_quietly(temp_);
    open_ = false;
    failure_ = error;
    return error;
}

Status AtomicFileWriter::append(std::string_view bytes) {
    if (!open_) return failure_ ? *failure_ : Error(std::string(kAtomicFileClosed));
    Status status = file_.write_all(bytes);
    if (!status.ok()) return fail(std::move(status).error());
    return success();
}

Status AtomicFileWriter::commit() {
    if (!open_) return failure_ ? *failure_ : Error(std::string(kAtomicFileClosed));
    // Flush and close: the first error wins.
    Status status = file_.flush();
    Status closed = file_.close();
    if (status.ok()) status = std::move(closed);
    if (status.ok()) status = platform::rename_replace(temp_, destination_);
    if (!status.ok()) return fail(std::move(status).error());
    open_ = false;
    // The rename is in place; make the folder entry durable so that a power
    // cut after a reported success cannot bring the old file back. A folder
    // that cannot be opened for that still holds the new file: success.
    Status flushed = platform::flush_directory(folder_);
    // Then clear what killed writers left in this folder, measured against
    // the file just written: the file system's own clock.
    if (auto written = platform::file_info(destination_); written.ok())
        remove_stale_temporaries(folder_, written->modified);
    return flushed;
}

void AtomicFileWriter::abandon() {
    if (!open_) return;
    (void)file_.close();
    platform::remove_file_quietly(temp_);
    open_ = false;
}

Status write_atomic(const Path& destination, std::string_view content, platform::Privacy privacy) {
    QBT_TRY_ASSIGN(AtomicFileWriter file, AtomicFileWriter::create(destination, privacy));
    QBT_TRY(file.append(content));
    return file.commit();
}

Status write_through_temp(const Path& destination, const Path& temp, const Path& folder, std::string_view content,
                          platform::Privacy privacy) {
    QBT_TRY_ASSIGN(AtomicFileWriter file, AtomicFileWriter::create_at(destination, temp, folder, privacy));
    QBT_TRY(file.append(content));
    return file.commit();
}

}  // namespace qbt::state
