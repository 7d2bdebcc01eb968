// The HTTPS client on libcurl. One easy handle inside one multi handle: the
// multi handle keeps the connection cache, so connections are reused across
// requests, and driving the transfer ourselves lets us apply a time limit to
// the head and a separate one to each wait for body bytes, which libcurl's
// whole-transfer time-out cannot express. No thread of our own is needed.
#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "net/curl_trusted_roots.hpp"
#include "net/http_client.hpp"
#include "net/response_reader.hpp"

namespace qbt::net {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks of one transfer work on.
struct Transfer {
    explicit Transfer(std::size_t max_body) : reader(max_body) {}
    ResponseReader reader;
    // When the head completed or body bytes last arrived.
    Clock::time_point last_progress;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    bool was_complete = transfer->reader.head_complete();
    transfer->reader.add_head_line({data, size * count});
    if (!was_complete && transfer->reader.head_complete()) transfer->last_progress = Clock::now();
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_progress = Clock::now();
    return transfer->reader.add_body({data, size * count});
}

int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    if (type != CURLINFO_TEXT) return 0;
    const auto& sink = *static_cast<const TraceSink*>(user);
    std::string_view text(data, size);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        sink(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}

// Header names are tokens; neither names nor values may break the request's
// lines, or one header could smuggle in others.
bool sendable(const Header& header) {
    if (header.name.empty()) return false;
    for (char c : header.name)
        if (c <= ' ' || c == ':' || c == 0x7f) return false;
    return header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::string sending_message(const std::string& url) { return "error sending request for url (" + url + ")"; }
std::string reading_message(const std::string& url) { return "error reading response body for url (" + url + ")"; }

// The extra headers, then for a POST its type; "Expect:" keeps libcurl from
// waiting for "100 Continue" before large bodies, and "Name;" is libcurl's
// way of sending a header with an empty value. Fails when a header cannot be
// sent.
Result<std::unique_ptr<curl_slist, SlistDeleter>> header_list(const Request& request) {
    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) return false;
        (void)list.release();  // grown is the same list, one item longer
        list.reset(grown);
        return true;
    };
    bool appended = true;
    for (const Header& h : request.headers) {
        if (!sendable(h))
            return Error(sending_message(request.url))
                .caused_by("header \"" + h.name + "\" holds a character that cannot be sent");
        appended = appended && append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    if (request.method == Method::post) {
        appended = appended && append(request.content_type.empty() ? std::string("Content-Type:")
                                                                   : "Content-Type: " + request.content_type);
        appended = appended && append("Expect:");
    }
    if (!appended) return Error(sending_message(request.url)).caused_by(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    return list;
}

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient(Limits limits, TraceSink trace) : limits_(limits), trace_(std::move(trace)) {}

    // Creates the handles and applies the settings every request shares;
    // false when any of that fails.
    bool configure();

    Result<Response> send(const Request& request) override;
    bool close_connections() override;

private:
    template <class T>
    bool set(CURLoption option, T value) {
        return curl_easy_setopt(easy_.get(), option, value) == CURLE_OK;
    }
    // Clears a CA folder option. A TLS backend without CA folders (Schannel)
    // has none to clear and says so; that is as good as cleared.
    bool clear_ca_folder(CURLoption option) {
        CURLcode code = curl_easy_setopt(easy_.get(), option, static_cast<char*>(nullptr));
        return code == CURLE_OK || code == CURLE_NOT_BUILT_IN;
    }

    // The transport's causes for `code`: its text and, when it says more,
    // the detail message of the error buffer.
    std::vector<std::string> causes(CURLcode code) const;

    // Whether the current transfer has sent its request.
    bool request_sent() const;

    // Points the handle at `request`, its header list and `transfer`; false
    // when libcurl refuses any of it.
    bool prepare(const Request& request, curl_slist* headers, Transfer& transfer);

    // How a transfer ended: libcurl's result, our time limit, or a failure of
    // the multi interface itself.
    struct Outcome {
        CURLcode code = CURLE_OK;
        bool timed_out = false;
        std::string multi_failure;
    };
    // Runs the prepared transfer to its end under the head and body limits,
    // counted from `start`.
    Outcome run(Transfer& transfer, Clock::time_point start);

    Limits limits_;
    TraceSink trace_;
    // The multi handle keeps the connections between transfers.
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    bool used_ = false;  // send() was called since the last close
    std::unique_ptr<CURL, EasyDeleter> easy_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
};

bool CurlHttpClient::configure() {
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    if (!multi_ || !easy_) return false;

    char* none = nullptr;
    bool ok = set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_ERRORBUFFER, error_buffer_) &&
              set(CURLOPT_USERAGENT, user_agent.data()) && set(CURLOPT_FOLLOWLOCATION, 0L) &&
              set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
              set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count())) &&
              set(CURLOPT_MAXAGE_CONN, 90L) &&
              // Trust exactly the built-in roots: clear the CA file and folder
              // libcurl was built with, so neither they nor OpenSSL's default
              // locations are ever read. The same holds for an HTTPS proxy.
              set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
              set(CURLOPT_CAINFO, none) && clear_ca_folder(CURLOPT_CAPATH) &&
              set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L) && set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L) &&
              set(CURLOPT_PROXY_CAINFO, none) && clear_ca_folder(CURLOPT_PROXY_CAPATH) &&
              trust_builtin_roots(easy_.get()) &&
              // A tunnel through a proxy answers CONNECT with a head of its
              // own; only the server's answer may reach the response.
              set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
              set(CURLOPT_HEADERFUNCTION, on_header) && set(CURLOPT_WRITEFUNCTION, on_body);
    if (ok && trace_) {
        ok = set(CURLOPT_DEBUGFUNCTION, on_debug) && set(CURLOPT_DEBUGDATA, &trace_) && set(CURLOPT_VERBOSE, 1L);
    }
    return ok;
}

std::vector<std::string> CurlHttpClient::causes(CURLcode code) const {
    std::vector<std::string> out{curl_easy_strerror(code)};
    std::string_view detail(error_buffer_);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.remove_suffix(1);
    if (!detail.empty() && detail != out.front()) out.emplace_back(detail);
    return out;
}

bool CurlHttpClient::request_sent() const {
    long bytes = 0;
    return curl_easy_getinfo(easy_.get(), CURLINFO_REQUEST_SIZE, &bytes) == CURLE_OK && bytes > 0;
}

bool CurlHttpClient::prepare(const Request& request, curl_slist* headers, Transfer& transfer) {
    error_buffer_[0] = '\0';
    bool ok = set(CURLOPT_URL, request.url.c_str()) && set(CURLOPT_HTTPHEADER, headers) &&
              set(CURLOPT_HEADERDATA, &transfer) && set(CURLOPT_WRITEDATA, &transfer);
    if (request.method == Method::get) return ok && set(CURLOPT_HTTPGET, 1L);
    return ok && set(CURLOPT_POST, 1L) &&
           set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
           set(CURLOPT_POSTFIELDS, request.body.data());
}

CurlHttpClient::Outcome CurlHttpClient::run(Transfer& transfer, Clock::time_point start) {
    Outcome outcome;
    if (CURLMcode mc = curl_multi_add_handle(multi_.get(), easy_.get()); mc != CURLM_OK) {
        outcome.multi_failure = curl_multi_strerror(mc);
        return outcome;
    }
    while (true) {
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi_.get(), &running); mc != CURLM_OK) {
            outcome.multi_failure = curl_multi_strerror(mc);
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left))
                if (msg->msg == CURLMSG_DONE) outcome.code = msg->data.result;
            break;
        }
        auto now = Clock::now();
        auto deadline = transfer.reader.head_complete() ? transfer.last_progress + limits_.body_read
                                                        : start + limits_.head;
        if (now >= deadline) {
            outcome.timed_out = true;
            break;
        }
        // libcurl shortens the wait further when it has a timer of its own.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        int wait_ms = static_cast<int>(std::min<decltype(wait)>(wait, INT_MAX));
        if (CURLMcode mc = curl_multi_poll(multi_.get(), nullptr, 0, wait_ms, nullptr); mc != CURLM_OK) {
            outcome.multi_failure = curl_multi_strerror(mc);
            break;
        }
    }
    // Removing an unfinished transfer aborts it and closes its connection.
    curl_multi_remove_handle(multi_.get(), easy_.get());
    return outcome;
}

bool CurlHttpClient::close_connections() {
    if (!used_) return false;
    // A fresh multi handle; cleaning up the old one closes its connections.
    CURLM* fresh = curl_multi_init();
    if (fresh == nullptr) return false;
    multi_.reset(fresh);
    used_ = false;
    return true;
}

Result<Response> CurlHttpClient::send(const Request& request) {
    const auto start = Clock::now();
    used_ = true;
    QBT_TRY_ASSIGN(auto headers, header_list(request));
    Transfer transfer(request.max_body);
    Outcome outcome;
    if (prepare(request, headers.get(), transfer)) {
        outcome = run(transfer, start);
    } else {
        outcome.code = CURLE_BAD_FUNCTION_ARGUMENT;
    }
    // Nothing of this request may outlive it inside the handle.
    (void)(set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr)) &&
           set(CURLOPT_POSTFIELDS, static_cast<char*>(nullptr)) &&
           set(CURLOPT_HEADERDATA, static_cast<void*>(nullptr)) &&
           set(CURLOPT_WRITEDATA, static_cast<void*>(nullptr)));

    bool in_body = transfer.reader.head_complete();
    std::optional<Error> failure;
    std::string message = in_body ? reading_message(request.url) : sending_message(request.url);
    // A transfer stopped at the body limit is a complete answer.
    bool stopped_on_purpose = outcome.code == CURLE_WRITE_ERROR && transfer.reader.stopped();
    if (outcome.timed_out) {
        auto limit = in_body ? limits_.body_read : limits_.head;
        failure = Error(std::move(message))
                      .caused_by(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT))
                      .caused_by("operation timed out after " + std::to_string(limit.count()) +
                                 " milliseconds waiting for the response " + (in_body ? "body" : "head"));
    } else if (!outcome.multi_failure.empty()) {
        failure = Error(std::move(message)).caused_by(std::move(outcome.multi_failure));
    } else if (outcome.code == CURLE_OUT_OF_MEMORY && !in_body && request_sent()) {
        // libcurl refuses a line of the response head that does not fit its
        // CURL_MAX_HTTP_HEADER buffer (with its terminating zero) with its
        // out-of-memory code; once the request is out, receiving the head is
        // all that is left to fail that way.
        failure = Error(std::move(message))
                      .caused_by("response header too large (a line of " + std::to_string(CURL_MAX_HTTP_HEADER) +
                                 " bytes or more)");
    } else if (outcome.code != CURLE_OK && !stopped_on_purpose) {
        failure = Error(std::move(message), causes(outcome.code));
    }
    // Without a head there is no response; after it, the status and headers
    // stand and the failure belongs to whoever reads the body.
    if (failure && !in_body) return std::move(*failure);

    Response response = transfer.reader.take();
    response.body_failure = std::move(failure);
    if (response.status == 0) {
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
    }
    return response;
}

}  // namespace

std::unique_ptr<HttpClient> build_http_client(Limits limits, TraceSink trace) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) return nullptr;
    auto client = std::make_unique<CurlHttpClient>(limits, std::move(trace));
    if (!client->configure()) return nullptr;
    return client;
}

}  // namespace qbt::net
