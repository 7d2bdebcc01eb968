// Choosing the walks of one saved file that are new, and sending them.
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
#include "share/walk.hpp"
#include "sv/value.hpp"

namespace qbt::share {

// The most walks in one request.
inline constexpr std::size_t kWalkBatch = 300;

// A walk's identity: "{at}:{map}:{sx}:{sy}" with the start coordinates
// rounded to whole numbers, halves away from zero, saturating at the signed
// 64-bit limits. The walk at 100 on map 14 from (-89.5, -13.45) is
// "100:14:-90:-13".
std::string walk_key(const Walk& walk);

// The walks of `db` (the saved table QuorbitDB) to send at `now`: the items
// of its `walks` list that read_walk() accepts, stamped within the window
// [now - kWalkWindow, now + kFutureAllowance], whose key is not remembered
// in `walks`; in saved order, twins with one key both kept. What is kept is
// the saved item itself (8 bytes, valid while the file's tree lives), read
// again when its batch is written: a file with a hundred thousand new walks
// does not hold a copy of each.
std::vector<sv::SvValue> select_walks(sv::SvValue db, std::int64_t now, const Remembered& walks);

// The body of one walk request: {"schema":1,"walks":[...]}.
std::string walks_body(std::span<const Walk> walks);

// Sends the selected walks in batches of kWalkBatch. After each answered
// batch: every walk's key is remembered with its `at`, the state saved, and
// "shared {n} walk(s)" or "the server refused {n} walk(s) ({status text});
// not resent" written. Fails with the first error of send_batch(); the
// batches before it stay remembered.
Status upload_walks(ShareContext& context, std::string_view base, std::span<const sv::SvValue> selected);

}  // namespace qbt::share
