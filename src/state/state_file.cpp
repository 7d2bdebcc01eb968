#include "state/state_file.hpp"

#include <limits>

#include "state/atomic_file.hpp"
#include "state/state_json.hpp"
#include "state/uuid.hpp"

namespace qbt::state {

CompanionState load_state(const platform::Path& state_dir) {
    CompanionState state;
    // The file is ours and only grows with what the server took, so it is
    // read whole, without a limit.
    auto text = platform::read_file(state_dir / kStateFileName, std::numeric_limits<std::size_t>::max());
    if (text.ok()) {
        if (auto loaded = state_from_json(*text)) state = std::move(*loaded);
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
