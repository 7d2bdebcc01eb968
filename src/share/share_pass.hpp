// The share pass: every account's saved table read, what is new sent to the
// server, and what the server answered for remembered, so that no record is
// sent twice.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "share/share_context.hpp"
#include "sv/saved_files.hpp"

namespace qbt::share {

// How long sharing pauses after a failed pass.
inline constexpr std::chrono::seconds kShareRetryDelay{900};

// Whether the account shares at all: only a QuorbitDB table whose
// `shareWalks` is the boolean false turns all three kinds of record off.
bool sharing_enabled(sv::SvValue db);

// Shares one parsed file at its `now`: selects its walks, prunes the
// remembered walks; selects, prunes and sends its timings; then its notes;
// then sends its walks. The three prunings happen also when the account
// does not share. Fails with the first error of an upload; nothing after it
// is sent.
Status share_saved_file(ShareContext& context, const sv::SavedFile& file, std::string_view base);

// One share pass over the accounts' SavedVariables files of `game_dir`,
// against the server base URL `base` (no trailing "/"). Files are taken in
// account order; each selected file is read, shared, and only then recorded
// as handled, and its parsed tree is dropped before the next file is read.
// The first error ends the pass: "Quorbit: walks not shared yet: {error in
// one line}" is written, sharing pauses for kShareRetryDelay, and the error
// is returned. Files handled before it stay recorded. A pass with nothing to
// send writes nothing.
Status run_share_pass(ShareContext& context, const std::filesystem::path& game_dir, std::string_view base);

}  // namespace qbt::share
