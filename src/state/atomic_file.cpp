#include "state/atomic_file.hpp"

#include "state/uuid.hpp"

namespace qbt::state {
namespace {

using platform::Path;

// Writes, flushes and closes `file`; the first error wins.
Status fill_and_close(platform::NewFile& file, std::string_view content) {
    Status status = file.write_all(content);
    if (status.ok()) status = file.flush();
    Status closed = file.close();
    if (status.ok()) status = std::move(closed);
    return status;
}

}  // namespace

Status write_through_temp(const Path& destination, const Path& temp, const Path& folder,
                          std::string_view content, platform::Privacy privacy) {
    auto created = platform::create_new_file(temp, privacy);
    if (!created.ok()) return std::move(created).error();
    platform::NewFile file = std::move(created).value();

    Status status = fill_and_close(file, content);
    if (status.ok()) status = platform::rename_replace(temp, destination);
    if (!status.ok()) {
        platform::remove_file_quietly(temp);
        return status;
    }
    // The rename is in place; make the folder entry durable so that a power
    // cut after a reported success cannot bring the old file back. A folder
    // that cannot be opened for that still holds the new file: success.
    return platform::flush_directory(folder);
}

Status write_atomic(const Path& destination, std::string_view content, platform::Privacy privacy) {
    // "dir/name/" names the entry "dir/name" (trailing separators ignored).
    Path entry = destination.has_filename() ? destination : destination.parent_path();
    if (entry.empty() || !entry.has_relative_path()) return Error("no parent dir");
    Path parent = entry.parent_path();
    QBT_TRY(platform::create_directories(parent, privacy));

    QBT_TRY_ASSIGN(Uuid id, random_uuid());
    Path folder = parent.empty() ? Path(".") : parent;
    Path temp = parent / (".qbt-" + id.text() + ".tmp");
    return write_through_temp(destination, temp, folder, content, privacy);
}

}  // namespace qbt::state
