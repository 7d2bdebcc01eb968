/*
 * Sweeps one folder for leftover temporary files, testing the name before asking for file details.
 * An entry that cannot be examined is skipped and the sweep goes on.
 */
#include "state/stale_temporaries.hpp"

#include <string>

#include "state/uuid.hpp"

namespace qbt::state {
namespace {

// ".qbt-" + the 36-character form of a UUID + ".tmp", as AtomicFileWriter
// names its temporary files.
bool is_temporary_name(const std::string& name) {
    constexpr std::string_view prefix = ".qbt-", suffix = ".tmp";
    if (name.size() != prefix.size() + 36 + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    auto id = parse_uuid(std::string_view(name).substr(prefix.size(), 36));
    // The parsed UUID must print back to the same text, so a spelling that text() would not
    // produce is left alone.
    return id.has_value() && id->text() == name.substr(prefix.size(), 36);
}

}  // namespace

void remove_stale_temporaries(const platform::Path& folder, std::uint64_t now) {
    auto entries = platform::list_directory(folder);
    if (!entries.ok()) return;
    for (const platform::Path& entry : *entries) {
        if (!is_temporary_name(platform::display(entry.filename()))) continue;
        auto info = platform::file_info(entry);
        if (!info.ok() || info->kind != platform::EntryKind::file) continue;
        // The subtraction is unsigned: without the first test, a file modified after `now` would
        // wrap to a huge age and be deleted.
        if (info->modified <= now && now - info->modified >= kStaleTemporaryAge) platform::remove_file_quietly(entry);
    }
}

}  // namespace qbt::state
