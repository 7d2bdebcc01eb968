// Trouble notes: reading them from the saved table, choosing the new ones,
// and sending them in batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "share/remembered.hpp"
#include "share/share_context.hpp"
#include "sv/value.hpp"

namespace qbt::share {

// The most notes in one request.
inline constexpr std::size_t kNoteBatch = 200;

// One note ready to send. `id` and `item` point into the saved file's tree
// and are valid while it lives; the object sent is written from `item` by
// write_note_object(), so a selection holds no copy of it.
struct TroubleNote {
    std::string_view id;  // 1 to 48 ASCII letters, digits, "-" and "_"
    std::int64_t at = 0;  // when it was saved, Unix seconds
    sv::SvValue item;     // the saved note
};

// The notes of `db`'s `notes` list, in saved order: each item that is a
// table with such an `id` and a whole `at`. Others are skipped.
std::vector<TroubleNote> read_trouble_notes(sv::SvValue db);

// Appends the note's JSON object: of its entries, those whose text key is
// one of after, at, gx, gy, id, kind, map, plan, trail, tx, ty, v, x, y and
// whose value is a boolean, a finite number, a text of at most 64 bytes
// without control characters, or a table without text keys whose list
// items are at most 64 finite numbers (an array); others are left out.
// Members in byte order of their names; numbers in the floating-point form,
// except `at` and `map`, which are integers when whole and below 1e15 in
// magnitude.
void write_note_object(const TroubleNote& note, std::string& out);

// The notes of `db` to send at `now`: stamped within [now - kNoteWindow,
// now + kFutureAllowance], with an `id` not in `notes`; no cap; two notes
// with one id both kept.
std::vector<TroubleNote> select_trouble_notes(sv::SvValue db, std::int64_t now, const Remembered& notes);

// The body of one notes request: {"notes":[...],"schema":1}.
std::string notes_body(std::span<const TroubleNote> notes);

// Sends the notes in batches of kNoteBatch. After each answered batch:
// every note's id remembered with its `at`, the state saved, and
// "{shared|the server refused} {n} trouble note(s)" written. Only 400 counts
// as a refusal here. Fails with the first error of send_batch(); the batches
// before it stay remembered.
Status upload_trouble_notes(ShareContext& context, std::string_view base, std::span<const TroubleNote> notes);

}  // namespace qbt::share
