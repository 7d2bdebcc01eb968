// Replacing a file whole: the new content goes into a fresh temporary file
// beside the destination, is forced to disk, and is then renamed over the
// destination, so that readers see either the old file or the new one.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "platform/files.hpp"

namespace qbt::state {

// The error of AtomicFileWriter::append() and commit() once the writer has
// committed or been abandoned.
inline constexpr std::string_view kAtomicFileClosed = "temporary file already closed";

// A replacement written in pieces as they come: a temporary file is created
// at once, takes the content appended to it, and replaces the destination on
// commit(). Until then the destination keeps its old content. A writer that
// is destroyed or abandoned before it committed, or whose write failed,
// deletes its temporary file, so nothing of a failed replacement is left.
class AtomicFileWriter {
public:
    // Creates the destination's folder and its missing ancestors (with
    // `privacy`) and, in that folder, a temporary file named ".qbt-" + a
    // random UUID + ".tmp" (with `privacy`). A bare file name is written in
    // the current folder. Fails with "no parent dir" when `destination` has
    // no parent (it is empty or a root); otherwise with the operating
    // system's error, unchanged.
    static Result<AtomicFileWriter> create(const platform::Path& destination, platform::Privacy privacy);

    // The same with the temporary file's path and the folder to flush
    // chosen: creates `temp` exclusively, `folder` being its folder. If
    // `temp` cannot be created (for example because something of that name
    // exists), nothing is deleted: the name belongs to someone else.
    static Result<AtomicFileWriter> create_at(const platform::Path& destination, const platform::Path& temp,
                                              const platform::Path& folder, platform::Privacy privacy);

    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    // Abandons the replacement unless it was committed.
    ~AtomicFileWriter();

    // Appends `bytes` to the temporary file. Fails with the operating
    // system's error, and the temporary file is deleted at once: every later
    // append() or commit() fails with that same error, so a partly written
    // file can never replace the destination. Fails with kAtomicFileClosed
    // after commit() or abandon().
    Status append(std::string_view bytes);

    // Forces the temporary file to disk, closes it, renames it over the
    // destination and forces the folder's entries to disk. When a step
    // before the rename fails, the temporary file is deleted and the
    // destination keeps its old content; the writer then fails as after a
    // failed append(). Once the rename is done, the replacement stands: a
    // folder that cannot be opened to flush it (one the user may write but
    // not read) does not fail the call. A failure of the flush itself is
    // reported: the new content is in place but may not survive a power
    // cut, so the caller should write again. After the rename, temporary
    // files that killed writers left in the folder are removed once they
    // are a minute old (stale_temporaries.hpp). After a commit that renamed,
    // whatever it returned, later calls fail with kAtomicFileClosed.
    Status commit();

    // Closes and deletes the temporary file; the destination keeps its old
    // content. Does nothing once the writer has committed, failed or been
    // abandoned.
    void abandon();

private:
    AtomicFileWriter(platform::NewFile file, platform::Path destination, platform::Path temp,
                     platform::Path folder);
    // Deletes the temporary file after the failure `error` and keeps it as
    // the answer to every later call.
    Status fail(Error error);

    platform::NewFile file_;
    platform::Path destination_;
    platform::Path temp_;
    platform::Path folder_;
    bool open_ = true;                    // the temporary file exists and takes content
    std::optional<Error> failure_;        // the failure that closed it, if one did
};

// Writes `content` as the complete new content of `destination`:
// AtomicFileWriter::create(), append(), commit(), failing as they do. When a
// step after the temporary file was created fails, that file is deleted and
// the destination keeps its old content, up to the rename; see commit().
Status write_atomic(const platform::Path& destination, std::string_view content,
                    platform::Privacy privacy = platform::Privacy::ordinary);

// The same through AtomicFileWriter::create_at(): the temporary name chosen
// by the caller. Exposed so that a test can choose the name.
Status write_through_temp(const platform::Path& destination, const platform::Path& temp,
                          const platform::Path& folder, std::string_view content,
                          platform::Privacy privacy);

}  // namespace qbt::state
