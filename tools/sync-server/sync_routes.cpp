/*
 * Decides the answer to each request without sending it. answer() finds the endpoint, counts the
 * request and looks up its fault; route() then gives the scripted status, or checks the method and
 * passes on to pack() or upload(). The pack is read from its file and tagged by content, while
 * uploads are checked and then appended to a file per endpoint. Stalls, drops and slow bodies are
 * not acted on here.
 */
#include "sync_routes.hpp"

#include <fstream>
#include <sstream>

#include <openssl/evp.h>

#include "upload_shapes.hpp"

namespace qbt::sync_server {

namespace {

constexpr std::string_view pack_prefix = "/v1/packs/";
constexpr std::string_view pack_name = "Quorbit_Shared";

Answer text_answer(int status, std::string note, std::optional<Endpoint> endpoint = std::nullopt) {
    Answer a;
    a.status = status;
    a.headers = {{"Content-Type", "text/plain"}};
    // The body copies the note before the next line moves it away.
    a.body = note + "\n";
    a.note = std::move(note);
    a.endpoint = endpoint;
    return a;
}

// The request path from its last "/v1/" on: the API may sit under a base
// path, as a server behind a path prefix does ("/base/v1/walks").
std::string_view api_path(std::string_view path) {
    // The last match counts: in "/base/v1/walks" it is at 5, which leaves "/v1/walks".
    std::size_t v1 = path.rfind("/v1/");
    return v1 == std::string_view::npos ? std::string_view() : path.substr(v1);
}

std::optional<Endpoint> endpoint_of(std::string_view full_path) {
    std::string_view path = api_path(full_path);
    // Packs match by prefix, so a request for an unknown pack still counts as one to this
    // endpoint; the upload paths must match exactly.
    if (path.starts_with(pack_prefix)) return Endpoint::packs;
    if (path == "/v1/walks") return Endpoint::walks;
    if (path == "/v1/timings") return Endpoint::timings;
    if (path == "/v1/notes") return Endpoint::notes;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// True when the If-None-Match list `tags` names `etag` or is "*".
bool none_match_hits(std::string_view tags, std::string_view etag) {
    while (!tags.empty()) {
        std::size_t comma = tags.find(',');
        std::string_view tag = trim(tags.substr(0, comma));
        // If-None-Match compares weakly, so W/"a" matches "a". Splitting at commas is enough
        // because tags from pack_etag() hold only hex digits, "x" and the quotes.
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == "*" || tag == etag) return true;
        if (comma == std::string_view::npos) break;
        tags.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file sets the fail bit of `text`, but str() still gives an empty string, so it
    // counts as read.
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string pack_etag(std::string_view content, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string tag = "\"";
    // Uses the first 16 of the 32 digest bytes, giving 32 hex digits; the byte 0xa7 becomes "a7".
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 15];
    }
    // The 1 stands for the closing quote. The plain tag has 34 characters, so a size of 40 adds
    // six "x", and sizes up to 34 change nothing.
    if (size > tag.size() + 1) tag.append(size - tag.size() - 1, 'x');
    return tag + "\"";
}

Answer SyncRoutes::answer(const HttpRequest& request) {
    auto endpoint = endpoint_of(request.path());
    if (!endpoint) return text_answer(404, "no such endpoint");
    // Counted before the request is judged, so refused and scripted ones use up a number too;
    // paths without an endpoint do not. The first request gets 1, as FaultTable::of() expects.
    int number = ++counts_[static_cast<int>(*endpoint)];
    Answer a = route(request, *endpoint, options_.faults.of(*endpoint, number));
    a.endpoint = endpoint;
    a.number = number;
    return a;
}

Answer SyncRoutes::route(const HttpRequest& request, Endpoint endpoint, const Fault& fault) {
    // A scripted status comes before any check, so an upload answered this way is neither examined
    // nor stored.
    if (fault.status) {
        Answer a = text_answer(*fault.status, "scripted");
        if (*fault.status >= 300 && *fault.status < 400) a.headers.emplace_back("Location", options_.location);
        return a;
    }
    if (endpoint == Endpoint::packs) {
        if (request.method != "GET") {
            Answer a = text_answer(405, "packs take GET");
            a.headers.emplace_back("Allow", "GET");
            return a;
        }
        // The substr is in range because endpoint_of() matched the same prefix on the same path.
        return pack(request, api_path(request.path()).substr(pack_prefix.size()), fault.etag_size);
    }
    if (request.method != "POST") {
        Answer a = text_answer(405, "uploads take POST");
        a.headers.emplace_back("Allow", "POST");
        return a;
    }
    return upload(request, endpoint);
}

Answer SyncRoutes::pack(const HttpRequest& request, std::string_view name, std::size_t etag_size) const {
    if (name != pack_name) return text_answer(404, "no such pack", Endpoint::packs);
    std::optional<std::string> content;
    // Read again for each request, so a changed file is served with a new tag without a restart.
    if (options_.pack) content = read_whole(*options_.pack);
    if (!content) return text_answer(404, "no pack file", Endpoint::packs);

    Answer a;
    a.endpoint = Endpoint::packs;
    std::string etag = pack_etag(*content, etag_size);
    // Set before the comparison so that the 304 carries the tag as well. The padding is part of
    // the tag, so a client must send it back in full to match.
    a.headers = {{"ETag", etag}};
    if (auto tags = request.header("If-None-Match"); tags && none_match_hits(*tags, etag)) {
        a.status = 304;
        a.note = "unchanged";
        return a;
    }
    a.headers.emplace_back("Content-Type", "application/json");
    a.body = std::move(*content);
    return a;
}

Answer SyncRoutes::upload(const HttpRequest& request, Endpoint endpoint) {
    // An absent header compares unequal too, and so does a value with parameters, such as a
    // charset.
    if (request.header("Content-Type") != "application/json")
        return text_answer(415, "Content-Type is not application/json", endpoint);
    auto client = request.header("X-QBT-Client");
    if (!client || client->empty()) return text_answer(400, "no X-QBT-Client header", endpoint);
    // All checks come before the file is opened, so a refused upload leaves no line in it.
    if (auto problem = check_upload_shape(endpoint, request.body)) return text_answer(400, *problem, endpoint);

    if (options_.data_dir) {
        // Keeps appends from different requests from running into each other.
        std::lock_guard lock(data_mutex_);
        auto file = *options_.data_dir / (std::string(endpoint_name(endpoint)) + ".jsonl");
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << request.body << '\n';
        // The stream buffers, so a failed write may only show after the flush; testing earlier
        // could accept an upload that was not stored.
        out.flush();
        if (!out) return text_answer(500, "cannot store the upload in " + file.string(), endpoint);
    }
    Answer a;
    a.endpoint = endpoint;
    a.headers = {{"Content-Type", "application/json"}};
    a.body = "{}";
    return a;
}

}  // namespace qbt::sync_server
