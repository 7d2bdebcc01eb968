#include "sv/saved_files.hpp"

#include <algorithm>
#include <cstring>

#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "sv/parser.hpp"

namespace qbt::sv {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000;
constexpr std::uint64_t kFileTimePerSecond = 10'000'000;

std::uint64_t file_time(std::chrono::system_clock::time_point t) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kFileTimePerSecond>>;
    std::int64_t ticks = std::chrono::floor<Ticks>(t.time_since_epoch()).count() + kFileTimeOfUnixEpoch;
    return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

// Whether any of the eight bytes from `i` on is above ASCII.
bool has_high_byte(std::string_view s, std::size_t i) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    return (word & 0x8080'8080'8080'8080ULL) != 0;
}

// The first step of eight bytes from `i` on that holds a byte above ASCII,
// or the first with fewer than eight bytes left. The game's files are almost
// all ASCII: runs are skipped 64 bytes at a time (eight words ORed
// together), then a word at a time.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
    auto word = [&s](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + at, sizeof w);
        return w;
    };
    for (; i + 64 <= s.size(); i += 64) {
        const std::uint64_t any = word(i) | word(i + 8) | word(i + 16) | word(i + 24) | word(i + 32) | word(i + 40) |
                                  word(i + 48) | word(i + 56);
        if ((any & 0x8080'8080'8080'8080ULL) != 0) break;
    }
    while (i + 8 <= s.size() && !has_high_byte(s, i)) i += 8;
    return i;
}

// utf8::validate() with runs of ASCII skipped a word at a time. Only the
// stretches between ASCII words are validated; an ASCII byte never continues
// a sequence, so they can be checked one by one.
std::optional<utf8::Invalid> validate_content(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        i = skip_ascii(s, i);
        std::size_t end = i;
        while (end + 8 <= s.size() && has_high_byte(s, end)) end += 8;
        if (end + 8 > s.size()) end = s.size();
        if (auto bad = utf8::validate(s.substr(i, end - i))) {
            // Cut off by the stretch's end is not cut off by the file's.
            if (bad->length == 0 && end < s.size()) bad = utf8::validate(s.substr(i));
            bad->index += i;
            return bad;
        }
        i = end;
    }
    return std::nullopt;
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
    // compared as bytes.
    std::sort(files.begin(), files.end(), [](const Path& a, const Path& b) {
        return a.parent_path().parent_path().filename().u8string() <
               b.parent_path().parent_path().filename().u8string();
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
    std::uint64_t current = file_time(now);
    if (stamp->modified > current) return false;
    return (current - stamp->modified) / kFileTimePerSecond >= static_cast<std::uint64_t>(kQuietSeconds);
}

std::optional<FileStamp> select_saved_file(const Path& path, const HandledFiles& handled,
                                           std::chrono::system_clock::time_point now) {
    std::optional<FileStamp> stamp = read_file_stamp(path);
    if (!is_selected(path, stamp, handled, now)) return std::nullopt;
    return stamp;
}

Result<platform::ByteBuffer> read_saved_bytes(const Path& path) {
    // One byte over the limit tells a file that grew since it was selected.
    QBT_TRY_ASSIGN(platform::ByteBuffer content, platform::read_file(path, kMaxSavedFileSize + 1));
    if (content.size() > kMaxSavedFileSize) return Error("SavedVariables file is too large");
    if (auto bad = validate_content(content)) return Error(bad->message());
    return content;
}

Result<std::string> read_saved_content(const Path& path) {
    QBT_TRY_ASSIGN(platform::ByteBuffer content, read_saved_bytes(path));
    return std::string(content.view());
}

Result<SavedFile> read_saved_file(const Path& path, FileStamp stamp, const SystemClock& clock) {
    SavedFile file{path, stamp.modified, stamp.size, SvGlobals(), 0};
    QBT_TRY_ASSIGN(platform::ByteBuffer content, read_saved_bytes(path));
    // The tree is built in the content's own memory, which it keeps.
    SvParseResult parsed = parse_saved_variables(std::move(content));
    if (!parsed.ok()) return Error("cannot read " + platform::display(path) + ": " + parsed.error().display());
    file.globals = std::move(parsed).globals();
    file.now = std::chrono::floor<std::chrono::seconds>(clock().time_since_epoch()).count();
    return file;
}

SvValue saved_table(const SavedFile& file) {
    const SvValue* db = file.globals.find("QuorbitDB");
    return db != nullptr ? *db : SvValue();
}

void record_handled(HandledFiles& handled, const Path& path, FileStamp stamp) { handled[path] = stamp; }

}  // namespace qbt::sv
