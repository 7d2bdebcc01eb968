#include "share/upload.hpp"

#include "net/status_text.hpp"
#include "state/state_file.hpp"

namespace qbt::share {
namespace {

const char* not_taken_message(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::walks: return "the server does not take walks yet";
    case Endpoint::timings: return "the server does not take timetables yet";
    case Endpoint::notes: return "the server does not take notes yet";
    }
    return "";
}

}  // namespace

std::string_view endpoint_path(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::walks: return "/v1/walks";
    case Endpoint::timings: return "/v1/timings";
    case Endpoint::notes: return "/v1/notes";
    }
    return "";
}

Result<UploadAnswer> post_upload(ShareContext& context, std::string_view base, Endpoint endpoint,
                                 std::string body) {
    if (context.http_client == nullptr) return Error("no HTTP client");
    // Only a failed random source leaves the identifier empty. The server
    // refuses such a request, and refused records are never sent again, so
    // nothing is sent without one.
    if (context.state.client.empty()) return Error("no client identifier");
    net::Request request;
    request.method = net::Method::post;
    request.url = std::string(base) + std::string(endpoint_path(endpoint));
    request.headers.push_back({"X-QBT-Client", context.state.client});
    request.content_type = "application/json";
    request.body = std::move(body);
    // No body is wanted: a short one is read and dropped so the connection
    // can serve the next request, a long one ends the connection instead.
    request.max_body = 0;

    QBT_TRY_ASSIGN(net::Response response, context.http_client->send(request));
    // A body that failed after the head does not matter: it is never read.
    const int status = response.status;
    if (status >= 200 && status <= 299) return UploadAnswer{UploadVerdict::Accepted, status};
    if (status == 400 || (status == 422 && endpoint == Endpoint::walks))
        return UploadAnswer{UploadVerdict::Refused, status};
    if (status == 404) return Error(not_taken_message(endpoint));
    return Error("upload server returned " + net::describe_status(status));
}

Result<UploadAnswer> send_batch(ShareContext& context, std::string_view base, Endpoint endpoint,
                                std::string body, const std::function<void()>& remember) {
    QBT_TRY_ASSIGN(UploadAnswer answer, post_upload(context, base, endpoint, std::move(body)));
    remember();
    QBT_TRY(state::save_state(context.state, context.state_dir));
    return answer;
}

}  // namespace qbt::share
