#include "share/share_pass.hpp"

#include <vector>

#include "platform/memory.hpp"
#include "share/timings.hpp"
#include "share/trouble_notes.hpp"
#include "share/walk_upload.hpp"
#include "sv/access.hpp"

namespace qbt::share {
namespace {

// Reads and shares one selected file; its tree lives only inside this call.
Status read_and_share(ShareContext& context, const sv::Path& path, sv::FileStamp stamp, std::string_view base) {
    QBT_TRY_ASSIGN(sv::SavedFile file, sv::read_saved_file(path, stamp, context.clock));
    return share_saved_file(context, file, base);
}

// Reads, shares and, when that succeeded, records one selected file.
Status share_file(ShareContext& context, const sv::Path& path, sv::FileStamp stamp, std::string_view base) {
    Status shared = read_and_share(context, path, stamp, base);
    // The parse took as much memory as the file and more; the program sits
    // beside the game all evening, so that memory goes back to the system
    // now rather than staying with the allocator.
    platform::release_free_memory();
    QBT_TRY(shared);
    sv::record_handled(context.handled_files, path, stamp);
    return success();
}

Status share_all_files(ShareContext& context, const std::filesystem::path& game_dir, std::string_view base) {
    for (const sv::Path& path : sv::find_saved_variables_files(game_dir)) {
        auto stamp = sv::select_saved_file(path, context.handled_files, context.clock.system_now());
        if (stamp) QBT_TRY(share_file(context, path, *stamp, base));
    }
    return success();
}

}  // namespace

bool sharing_enabled(sv::SvValue db) {
    auto share_walks = sv::get_field(db, "shareWalks");
    return !(share_walks && share_walks->kind() == sv::SvKind::Bool && !share_walks->as_bool());
}

Status share_saved_file(ShareContext& context, const sv::SavedFile& file, std::string_view base) {
    const std::int64_t now = file.now;
    sv::SvValue db = sv::saved_table(file);
    // An account that does not share is read as if its table were empty:
    // nothing is selected, and the remembered maps are pruned all the same.
    sv::SvValue shared = sharing_enabled(db) ? db : sv::SvValue();
    state::CompanionState& state = context.state;

    std::vector<sv::SvValue> walks = select_walks(shared, now, state.walks);
    prune_remembered(state.walks, now, kWalkMemory);

    TimingSelection timings = select_timings(shared, now, state.timings);
    prune_remembered(state.timings, now, kTimingMemory);
    if (!timings.empty()) QBT_TRY(upload_timings(context, base, timings));

    std::vector<TroubleNote> notes = select_trouble_notes(shared, now, state.notes);
    prune_remembered(state.notes, now, kNoteMemory);
    if (!notes.empty()) QBT_TRY(upload_trouble_notes(context, base, notes));

    return upload_walks(context, base, walks);
}

Status run_share_pass(ShareContext& context, const std::filesystem::path& game_dir, std::string_view base) {
    Status result = share_all_files(context, game_dir, base);
    if (!result.ok()) {
        print_progress(context.output, "walks not shared yet: " + result.error().one_line());
        context.next_share_time = context.clock.monotonic_now() + kShareRetryDelay;
    }
    return result;
}

}  // namespace qbt::share
