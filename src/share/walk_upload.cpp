/*
 * Picks the saved walks that are recent and not yet remembered, and posts them in batches.
 * select_walks() returns handles into the saved tree, which upload_walks() parses again one batch
 * at a time, so the tree must outlive both calls. Selection leaves the state alone; a key enters
 * it once the server has accepted or refused the walk.
 */
#include "share/walk_upload.hpp"

#include <algorithm>

#include "base/json_text.hpp"
#include "net/status_text.hpp"
#include "share/body_writer.hpp"
#include "share/saved_numbers.hpp"
#include "share/upload.hpp"
#include "sv/access.hpp"

namespace qbt::share {

namespace {

// Writes the walk's key into `key`, reusing its memory.
void write_walk_key(std::string& key, const Walk& walk) {
    key.clear();
    json::append_integer(key, walk.at);
    key += ':';
    json::append_integer(key, walk.map);
    key += ':';
    // Rounding makes nearby starts share a key: with the same time, map and sy, walks from sx
    // -89.5 and -89.9 both give -90 and count as one.
    json::append_integer(key, round_saturating(walk.sx));
    key += ':';
    json::append_integer(key, round_saturating(walk.sy));
}

}  // namespace

std::string walk_key(const Walk& walk) {
    std::string key;
    write_walk_key(key, walk);
    return key;
}

std::vector<sv::SvValue> select_walks(sv::SvValue db, std::int64_t now, const Remembered& walks) {
    std::vector<sv::SvValue> selected;
    auto list = sv::get_field(db, "walks");
    if (!list) return selected;
    std::string key;  // one buffer for every key looked up
    for (sv::SvValue item : sv::list_items(*list)) {
        auto walk = read_walk(item);
        if (!walk || !in_send_window(walk->at, now, kWalkWindow)) continue;
        write_walk_key(key, *walk);
        if (!walks.contains(key)) selected.push_back(item);
    }
    return selected;
}

std::string walks_body(std::span<const Walk> walks) {
    std::string body;
    // A walk object is about 400 bytes.
    body.reserve(32 + walks.size() * 448);
    ObjectWriter o(body);
    o.integer("schema", 1);
    append_array(o.member("walks"), walks, write_walk_json);
    o.close();
    return body;
}

Status upload_walks(ShareContext& context, std::string_view base, std::span<const sv::SvValue> selected) {
    std::vector<Walk> batch;
    batch.reserve(std::min(selected.size(), kWalkBatch));
    // 700 selected walks go out as 300, 300 and 100; an empty selection sends nothing and
    // succeeds.
    for (std::size_t first = 0; first < selected.size(); first += kWalkBatch) {
        batch.clear();
        for (sv::SvValue item : selected.subspan(first, std::min(kWalkBatch, selected.size() - first))) {
            // select_walks() kept only items that read_walk() accepts.
            if (auto walk = read_walk(item)) batch.push_back(std::move(*walk));
        }
        auto remember = [&] {
            // Twins in a batch share a key, and `at` is part of that key, so the second assignment
            // stores the same stamp again.
            for (const Walk& walk : batch) context.state.walks.insert_or_assign(walk_key(walk), walk.at);
        };
        QBT_TRY_ASSIGN(UploadAnswer answer,
                       send_batch(context, base, Endpoint::walks, walks_body(batch), remember));
        std::string count = std::to_string(batch.size());
        print_progress(context.output, answer.verdict == UploadVerdict::Accepted
                                           ? "shared " + count + " walk(s)"
                                           : "the server refused " + count + " walk(s) (" +
                                                 net::describe_status(answer.status) + "); not resent");
    }
    return success();
}

}  // namespace qbt::share
