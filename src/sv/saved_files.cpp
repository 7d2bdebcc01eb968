#include "sv/saved_files.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/file_time.hpp"
#include "platform/files.hpp"
#include "sv/content_check.hpp"
#include "sv/parser.hpp"

namespace qbt::sv {
namespace {

// The content of a SavedVariables file, at most kMaxSavedFileSize bytes, not
// checked yet.
Result<ByteBuffer> read_within_limit(const Path& path) {
    // One byte over the limit tells a file that grew since it was selected.
    QBT_TRY_ASSIGN(ByteBuffer content, platform::read_file(path, kMaxSavedFileSize + 1));
    if (content.size() > kMaxSavedFileSize) return Error("SavedVariables file is too large");
    return content;
}

}  // namespace

std::vector<Path> find_saved_variables_files(const Path& game_dir) {
    std::vector<Path> files;
    auto entries = platform::list_directory(game_dir / "WTF" / "Account");
    if (!entries.ok()) return files;
    for (const Path& entry : *entries) {
        Path file = entry / "SavedVariables" / "Quorbit.lua";
        if (platform::is_regular_file(file)) files.push_back(std::move(file));
    }
    // All share the parent and the tail: the account folder name decides,
    // compared in the system's own form (bytes on Linux, UTF-16 code units on
    // Windows), which no conversion can fail on.
    std::sort(files.begin(), files.end(), [](const Path& a, const Path& b) {
        return a.parent_path().parent_path().filename().native() <
               b.parent_path().parent_path().filename().native();
    });
    return files;
}

std::optional<FileStamp> read_file_stamp(const Path& path) {
    auto info = platform::file_info(path);
    if (!info.ok()) return std::nullopt;
    return FileStamp{info->modified, info->size};
}

bool is_selected(const Path& path, const std::optional<FileStamp>& stamp, const HandledFiles& handled,
                 std::chrono::system_clock::time_point now) {
    if (!stamp) return false;
    auto seen = handled.find(path);
    if (seen != handled.end() && seen->second.modified == stamp->modified &&
        (seen->second.size == stamp->size || stamp->size > kMaxSavedFileSize))
        return false;
    if (stamp->size > kMaxSavedFileSize) return false;
    std::uint64_t current = file_time_of(now);
    if (stamp->modified > current) return false;
    return (current - stamp->modified) / kFileTimeTicksPerSecond >= static_cast<std::uint64_t>(kQuietSeconds);
}

std::optional<FileStamp> select_saved_file(const Path& path, const HandledFiles& handled,
                                           std::chrono::system_clock::time_point now) {
    std::optional<FileStamp> stamp = read_file_stamp(path);
    if (!is_selected(path, stamp, handled, now)) return std::nullopt;
    return stamp;
}

Result<ByteBuffer> read_saved_bytes(const Path& path) {
    QBT_TRY_ASSIGN(ByteBuffer content, read_within_limit(path));
    if (auto bad = check_utf8(content)) return Error(bad->message());
    return content;
}

Result<SvGlobals> read_and_parse(const Path& path) {
    QBT_TRY_ASSIGN(ByteBuffer content, read_within_limit(path));
    // The tree is built in the content's own memory, which it keeps.
    SvParseResult parsed = parse_saved_content(std::move(content));
    if (parsed.ok()) return std::move(parsed).globals();
    const SvError& error = parsed.error();
    if (error.bad_encoding) return Error(error.message);
    return Error("cannot read " + platform::display(path) + ": " + error.display());
}

Result<SavedFile> read_saved_file(const Path& path, FileStamp stamp, Clock& clock) {
    QBT_TRY_ASSIGN(SvGlobals globals, read_and_parse(path));
    return SavedFile{path, stamp.modified, stamp.size, std::move(globals), unix_seconds(clock.system_now())};
}

SvValue saved_table(const SavedFile& file) {
    const SvValue* db = file.globals.find("QuorbitDB");
    return db != nullptr ? *db : SvValue();
}

void record_handled(HandledFiles& handled, const Path& path, FileStamp stamp) { handled[path] = stamp; }

}  // namespace qbt::sv
