// Replacing a file whole: the new content goes into a fresh temporary file
// beside the destination, is forced to disk, and is then renamed over the
// destination, so that readers see either the old file or the new one.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "platform/files.hpp"

namespace qbt::state {

// Writes `content` as the complete new content of `destination`.
//
// Creates the destination's folder and its missing ancestors (with
// `privacy`), writes a temporary file named ".qbt-" + a random UUID + ".tmp"
// in that folder (with `privacy`), forces it to disk, closes it, renames it
// over the destination and forces the folder's entries to disk. A bare file
// name is written in the current folder.
//
// Fails with "no parent dir" when `destination` has no parent (it is empty or
// a root); otherwise with the operating system's error, unchanged. When a
// step after the temporary file was created fails, that file is deleted and
// the destination keeps its old content. Once the rename is done, the
// replacement stands: a folder that cannot be opened to flush it (one the
// user may write but not read) does not fail the call. A failure of the
// flush itself is reported: the new content is in place but may not survive
// a power cut, so the caller should write again.
Status write_atomic(const platform::Path& destination, std::string_view content,
                    platform::Privacy privacy = platform::Privacy::ordinary);

// The steps of write_atomic() after the folder exists and the temporary name
// is chosen: create `temp` exclusively, write, flush, close, rename it to
// `destination`, flush `folder` (as platform::flush_directory() does). If
// `temp` cannot be created (for example because something of that name
// exists), nothing is deleted: the name belongs to someone else. Exposed so
// that a test can choose the name.
Status write_through_temp(const platform::Path& destination, const platform::Path& temp,
                          const platform::Path& folder, std::string_view content,
                          platform::Privacy privacy);

}  // namespace qbt::state
