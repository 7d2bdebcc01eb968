#include "state/state_file.hpp"

#include "state/atomic_file.hpp"
#include "state/state_json.hpp"
#include "state/uuid.hpp"

namespace qbt::state {

CompanionState load_state(const platform::Path& state_dir) {
    CompanionState state;
    // The size when opened settles most files too large; one byte over the
    // limit tells a file that grew while it was read.
    auto file = platform::open_for_reading(state_dir / kStateFileName);
    if (file.ok() && file->size() <= kMaxStateFileBytes) {
        auto text = file->read_rest(kMaxStateFileBytes + 1);
        if (text.ok() && text->size() <= kMaxStateFileBytes) {
            if (auto loaded = state_from_json(*text)) state = std::move(*loaded);
        }
    }
    if (!parse_uuid(state.client)) {
        auto fresh = random_uuid();
        state.client = fresh.ok() ? fresh->text() : std::string();
    }
    return state;
}

Status save_state(const CompanionState& state, const platform::Path& state_dir) {
    return write_atomic(state_dir / kStateFileName, state_to_json(state), platform::Privacy::owner_only);
}

}  // namespace qbt::state
