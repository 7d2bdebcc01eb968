// The one upload request of the share pass, and how its answer is read.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "share/share_context.hpp"

namespace qbt::share {

enum class Endpoint { walks, timings, notes };

// "/v1/walks", "/v1/timings" or "/v1/notes".
std::string_view endpoint_path(Endpoint endpoint);

// How the server answered for the records of a request.
enum class UploadVerdict {
    Accepted,  // it took them
    Refused,   // it rejected them as records; they are remembered all the same
};

struct UploadAnswer {
    UploadVerdict verdict = UploadVerdict::Accepted;
    int status = 0;
};

// POSTs `body` to the base URL followed by the endpoint's path, with
// X-QBT-Client set to the state's client exactly as held and the content
// type "application/json". Only the status counts; the reply's body is
// never interpreted. 2xx is Accepted; 400 is Refused, and 422 too for walks.
// Fails with "no HTTP client", "no client identifier" when the state has
// none (its random source failed), the client's error when no reply came, "the
// server does not take walks yet" / "... timetables yet" / "... notes yet"
// for 404, and "upload server returned {status text}" for every other
// status, 3xx included (redirects are not followed).
Result<UploadAnswer> post_upload(ShareContext& context, std::string_view base, Endpoint endpoint,
                                 std::string body);

// One batch: post_upload(), then for an answer of either verdict runs
// `remember` (which enters the batch's keys into the state) and saves the
// whole state. Fails with the error of post_upload(), which leaves the state
// alone, or of saving it, when the memory copy already holds the batch, so
// that the rest of the run does not send it again.
Result<UploadAnswer> send_batch(ShareContext& context, std::string_view base, Endpoint endpoint,
                                std::string body, const std::function<void()>& remember);

}  // namespace qbt::share
