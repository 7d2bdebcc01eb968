#include "share/trouble_notes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "share/body_writer.hpp"
#include "share/saved_numbers.hpp"
#include "share/upload.hpp"
#include "sv/access.hpp"

namespace qbt::share {
namespace {

// The fields a note object may carry, in byte order.
constexpr std::array<std::string_view, 14> kNoteFields = {
    "after", "at", "gx", "gy", "id", "kind", "map", "plan", "trail", "tx", "ty", "v", "x", "y",
};
static_assert(std::is_sorted(kNoteFields.begin(), kNoteFields.end()));

constexpr std::size_t kMaxText = 64;
constexpr std::size_t kMaxArray = 64;
// `at` and `map` below this magnitude are sent as integers when whole.
constexpr double kIntegerLimit = 1e15;

bool is_note_id(std::string_view s) {
    return !s.empty() && s.size() <= 48 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

bool is_note_field(std::string_view name) {
    return std::binary_search(kNoteFields.begin(), kNoteFields.end(), name);
}

// The list items of a table that is sent as an array: the entries at keys
// 1, 2, 3, ... up to the first missing one; nothing when the table has a
// text key, when an item is not a number, or when there are more than
// kMaxArray of them.
std::optional<std::span<const sv::SvEntry>> number_list(sv::SvTable table) {
    // Text keys sort after the Int keys, so the last entry tells.
    if (!table.empty() && !(table.end() - 1)->key.is_int()) return std::nullopt;
    const sv::SvEntry* first = table.find_int(1);
    std::size_t count = 0;
    while (first != nullptr && first + count != table.end() &&
           (first + count)->key.as_int() == static_cast<std::int64_t>(count) + 1) {
        if (count == kMaxArray || !finite_number((first + count)->value)) return std::nullopt;
        ++count;
    }
    return std::span<const sv::SvEntry>(first, count);
}

// A whole number below kIntegerLimit in magnitude, as an integer.
std::optional<std::int64_t> small_whole(double n) {
    if (std::fabs(n) < kIntegerLimit && std::trunc(n) == n) return static_cast<std::int64_t>(n);
    return std::nullopt;
}

// Writes one entry of a note as a member when its value may be sent.
void write_field(ObjectWriter& o, std::string_view name, sv::SvValue value) {
    switch (value.kind()) {
    case sv::SvKind::Bool:
        o.boolean(name, value.as_bool());
        return;
    case sv::SvKind::Number: {
        double n = value.as_number();
        if (!std::isfinite(n)) return;
        auto whole = (name == "at" || name == "map") ? small_whole(n) : std::nullopt;
        if (whole) o.integer(name, *whole);
        else o.number(name, n);
        return;
    }
    case sv::SvKind::String: {
        std::string_view text = value.as_string();
        if (text.size() <= kMaxText && !utf8::has_control_character(text)) o.text(name, text);
        return;
    }
    case sv::SvKind::Table: {
        auto list = number_list(value.as_table());
        if (!list) return;
        std::string& out = o.member(name);
        out += '[';
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i != 0) out += ',';
            json::append_double(out, (*list)[i].value.as_number());
        }
        out += ']';
        return;
    }
    case sv::SvKind::Nil:
        return;
    }
}

}  // namespace

std::vector<TroubleNote> read_trouble_notes(sv::SvValue db) {
    std::vector<TroubleNote> notes;
    auto list = sv::get_field(db, "notes");
    if (!list) return notes;
    for (sv::SvValue item : sv::list_items(*list)) {
        if (!item.is_table()) continue;
        auto id = sv::get_field(item, "id");
        if (!id || id->kind() != sv::SvKind::String || !is_note_id(id->as_string())) continue;
        auto at = whole_number(sv::get_field(item, "at"));
        if (!at) continue;
        notes.push_back(TroubleNote{id->as_string(), *at, item});
    }
    return notes;
}

void write_note_object(const TroubleNote& note, std::string& out) {
    ObjectWriter o(out);
    // The item's text keys come in byte order, so the members do too.
    for (const sv::SvEntry& entry : note.item.as_table()) {
        if (entry.key.is_int() || !is_note_field(entry.key.as_str())) continue;
        write_field(o, entry.key.as_str(), entry.value);
    }
    o.close();
}

std::vector<TroubleNote> select_trouble_notes(sv::SvValue db, std::int64_t now, const Remembered& notes) {
    std::vector<TroubleNote> selected = read_trouble_notes(db);
    std::erase_if(selected, [&](const TroubleNote& note) {
        return !in_send_window(note.at, now, kNoteWindow) || notes.contains(note.id);
    });
    return selected;
}

std::string notes_body(std::span<const TroubleNote> notes) {
    std::string body;
    body.reserve(32 + notes.size() * 256);
    ObjectWriter o(body);
    append_array(o.member("notes"), notes, write_note_object);
    o.integer("schema", 1);
    o.close();
    return body;
}

Status upload_trouble_notes(ShareContext& context, std::string_view base, std::span<const TroubleNote> notes) {
    for (std::size_t first = 0; first < notes.size(); first += kNoteBatch) {
        auto batch = notes.subspan(first, std::min(kNoteBatch, notes.size() - first));
        auto remember = [&] {
            for (const TroubleNote& note : batch) context.state.notes.insert_or_assign(std::string(note.id), note.at);
        };
        QBT_TRY_ASSIGN(UploadAnswer answer,
                       send_batch(context, base, Endpoint::notes, notes_body(batch), remember));
        print_progress(context.output,
                       std::string(answer.verdict == UploadVerdict::Accepted ? "shared" : "the server refused") +
                           " " + std::to_string(batch.size()) + " trouble note(s)");
    }
    return success();
}

}  // namespace qbt::share
