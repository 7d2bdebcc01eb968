// The pack step's decisions in process, one answer per case scripted by a
// fake HTTP client: whether the request is conditional, what is installed,
// what is recorded and saved, and the error. Whatever the outcome, the next
// pack step is ten minutes away.
#include "packs/pack_step.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/os_error.hpp"
#include "state/state_file.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_http_client.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace qbt::packs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using state::PackEntry;
using testing::http_response;
using testing::read_file;

const std::string kBase = "https://sync.example/api";
const std::string kPackUrl = kBase + "/v1/packs/Quorbit_Shared";

std::string pack(int version, const std::string& more = "") {
    return "{\"pack\":\"Quorbit_Shared\",\"version\":" + std::to_string(version) + ",\"source\":\"Sample\"" + more +
           "}";
}

// A pack with a member nested deeper than the conversion goes, last in name
// order, after `before` bytes of text.
std::string too_deep(int version, std::size_t before = 0) {
    return pack(version, ",\"big\":\"" + std::string(before, 'x') + "\",\"zz\":[[[[[[[[1]]]]]]]]");
}

// A pack whose Shared.lua is about `size` bytes.
std::string large(int version, std::size_t size) { return pack(version, ",\"big\":\"" + std::string(size, 'x') + "\""); }

// Names in `folder` that look like the temporary files of atomic writes.
std::vector<std::string> temp_files_in(const fs::path& folder) {
    std::vector<std::string> found;
    if (!fs::is_directory(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".qbt-")) found.push_back(name);
    }
    return found;
}

// A 200 answer carrying `etag` (none when empty) and `body`.
Result<net::Response> ok(const std::string& etag, std::string body) {
    std::vector<net::Header> headers;
    if (!etag.empty()) headers.push_back({"ETag", etag});
    return http_response(200, std::move(headers), std::move(body));
}

// An answer whose body failed after its head: the status stands.
Result<net::Response> cut_short(int status) {
    net::Response response = http_response(status, {{"ETag", "\"cut\""}}, "{\"pack\":");
    response.body_failure = Error("error reading response body for url (" + kPackUrl + ")").caused_by("lost");
    return response;
}

struct Case {
    const char* name = "";
    // Before the step: the installed addon's data version, the recorded entry.
    std::optional<std::int64_t> installed = std::nullopt;
    std::optional<PackEntry> recorded = std::nullopt;
    // The client's answer; nothing when the run has no HTTP client.
    std::optional<Result<net::Response>> answer = std::nullopt;

    // The If-None-Match value sent, if any.
    std::optional<std::string> condition = std::nullopt;
    // The step's full error text; empty for success.
    std::string error = "";
    // The version installed as the generated addon, if the files were written.
    std::optional<std::int64_t> writes = std::nullopt;
    // The entry in memory afterwards, saved to the state file when `saved`;
    // a step that saves nothing leaves the whole state as it was.
    std::optional<PackEntry> recorded_after = std::nullopt;
    bool saved = false;
    // The most bytes a file may take while the step runs (a disk that fills).
    std::optional<std::uint64_t> file_size_limit = std::nullopt;
};

class PackStepTest : public ::testing::Test {
protected:
    fs::path addons() const { return tmp_->path() / "_forever_" / "Interface" / "AddOns"; }
    fs::path shared_dir() const { return addons() / "Quorbit_Shared"; }
    fs::path toc() const { return shared_dir() / "Quorbit_Shared.toc"; }
    fs::path shared_lua() const { return shared_dir() / "Shared.lua"; }
    fs::path config() const { return tmp_->path() / "config"; }
    fs::path state_dir() const { return config() / "Quorbit Companion"; }

    // Runs the step once for `c` in a fresh folder and checks everything
    // the case expects.
    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        tmp_ = std::make_unique<testing::TempDir>();
        if (c.installed) {
            testing::write_file(toc(), "## X-Data-Version: " + std::to_string(*c.installed) + "\n");
            testing::write_file(shared_lua(), "-- the installed data\n");
        }
        const std::string toc_before = read_file(toc());
        const std::string lua_before = read_file(shared_lua());

        state::CompanionState state;
        state.client = "0f8fad5b-d9cb-469f-a165-70867728950e";
        if (c.recorded) state.packs["Quorbit_Shared"] = *c.recorded;
        const state::CompanionState before = state;
        testing::FakeHttpClient client;
        if (c.answer) client.answer = [&](const net::Request&, std::size_t) { return *c.answer; };
        testing::CapturedOutput output;
        const auto now = Clock::Monotonic::time_point(1000h);
        Clock::Monotonic::time_point next_pack_time = now - 1s;
        const fs::path dir = state_dir();
        PackContext context{dir, state, c.answer ? &client : nullptr, next_pack_time, output};

        std::optional<testing::FileSizeLimit> limit;
        if (c.file_size_limit) limit.emplace(*c.file_size_limit);
        Status result = run_pack_step(context, addons() / "Quorbit", kBase, now);
        limit.reset();

        EXPECT_EQ(result.ok() ? "" : result.error().full(), c.error);
        EXPECT_EQ(next_pack_time, now + 600s);
        EXPECT_EQ(temp_files_in(shared_dir()), std::vector<std::string>{});

        if (c.answer) {
            ASSERT_EQ(client.sent.size(), 1u);
            const net::Request& request = client.sent[0].request;
            EXPECT_EQ(request.method, net::Method::get);
            EXPECT_EQ(request.url, kPackUrl);
            EXPECT_EQ(request.max_body, kMaxPackBytes + 1);
            std::vector<std::string> headers;
            for (const net::Header& h : request.headers) headers.push_back(h.name + ": " + h.value);
            EXPECT_EQ(headers, c.condition ? std::vector<std::string>{"If-None-Match: " + *c.condition}
                                           : std::vector<std::string>{});
        }

        if (c.writes) {
            EXPECT_NE(read_file(toc()).find("## X-Data-Version: " + std::to_string(*c.writes) + "\n"),
                      std::string::npos);
            EXPECT_NE(read_file(shared_lua()).find("[\"version\"]=" + std::to_string(*c.writes) + ",\n"),
                      std::string::npos);
            const std::string was = c.installed ? std::to_string(*c.installed) : "none";
            EXPECT_EQ(output.err_text, "Quorbit: installed Quorbit_Shared data " + std::to_string(*c.writes) +
                                           " (was " + was + "); /reload to use it\n");
        } else {
            EXPECT_EQ(read_file(toc()), toc_before);
            EXPECT_EQ(read_file(shared_lua()), lua_before);
            EXPECT_EQ(fs::exists(shared_dir()), c.installed.has_value());
            EXPECT_EQ(output.err_text, "");
        }
        EXPECT_EQ(output.out_text, "");

        auto entry = state.packs.find("Quorbit_Shared");
        EXPECT_EQ(entry == state.packs.end() ? std::nullopt : std::optional<PackEntry>(entry->second),
                  c.recorded_after);
        if (c.saved) {
            EXPECT_EQ(state::load_state(dir), state);
        } else {
            EXPECT_EQ(state, before);
            EXPECT_FALSE(fs::exists(dir / "qbt.json"));
        }
    }

    std::unique_ptr<testing::TempDir> tmp_ = std::make_unique<testing::TempDir>();
};

TEST_F(PackStepTest, AnswersAndTheirOutcomes) {
    const PackEntry v3{"\"v3\"", 3};
    const Case cases[] = {
        {.name = "first install", .answer = ok("\"v3\"", pack(3)), .writes = 3, .recorded_after = v3, .saved = true},
        {.name = "304 with the same version installed", .installed = 3, .recorded = v3,
         .answer = http_response(304), .condition = "\"v3\"", .recorded_after = v3},
        {.name = "304 with a newer version installed", .installed = 4, .recorded = v3,
         .answer = http_response(304), .condition = "\"v3\"", .recorded_after = v3},
        {.name = "newer pack", .installed = 3, .recorded = v3, .answer = ok("\"v4\"", pack(4)),
         .condition = "\"v3\"", .writes = 4, .recorded_after = PackEntry{"\"v4\"", 4}, .saved = true},
        {.name = "same version, new tag: recorded, nothing written", .installed = 3, .recorded = v3,
         .answer = ok("\"v3b\"", pack(3)), .condition = "\"v3\"", .recorded_after = PackEntry{"\"v3b\"", 3},
         .saved = true},
        {.name = "older version: recorded, nothing written", .installed = 3, .recorded = v3,
         .answer = ok("\"v2\"", pack(2)), .condition = "\"v3\"", .recorded_after = PackEntry{"\"v2\"", 2},
         .saved = true},
        {.name = "no tag in the answer: recorded as none", .installed = 3, .recorded = v3, .answer = ok("", pack(3)),
         .condition = "\"v3\"", .recorded_after = PackEntry{"", 3}, .saved = true},
        {.name = "an empty recorded tag is sent as it is", .installed = 3, .recorded = PackEntry{"", 3},
         .answer = http_response(304), .condition = "", .recorded_after = PackEntry{"", 3}},
        {.name = "a tab in the recorded tag is sent", .installed = 3, .recorded = PackEntry{"\"a\tb\"", 3},
         .answer = http_response(304), .condition = "\"a\tb\"", .recorded_after = PackEntry{"\"a\tb\"", 3}},
    };
    for (const Case& c : cases) check(c);
}

// The request is conditional only when a tag is recorded, the installed
// addon is at least as new as the recorded pack, and the tag cannot break
// the request header.
TEST_F(PackStepTest, ConditionalOnlyWhenTheInstalledAddonIsAtLeastTheRecordedPack) {
    const PackEntry v1{"\"v1\"", 1}, v3{"\"v3\"", 3};
    const Case cases[] = {
        {.name = "installed older than recorded: fetched whole", .installed = 2, .recorded = v3,
         .answer = ok("\"v3\"", pack(3)), .writes = 3, .recorded_after = v3, .saved = true},
        {.name = "addon removed: fetched whole", .recorded = v3, .answer = ok("\"v3\"", pack(3)), .writes = 3,
         .recorded_after = v3, .saved = true},
        {.name = "nothing recorded", .installed = 3, .answer = ok("\"v3\"", pack(3)), .recorded_after = v3,
         .saved = true},
        {.name = "recorded tag with CR LF", .installed = 1, .recorded = PackEntry{"\"x\"\r\nX-Evil: 1", 1},
         .answer = ok("\"v1\"", pack(1)), .recorded_after = v1, .saved = true},
        {.name = "recorded tag with a control byte", .installed = 1, .recorded = PackEntry{"\"x\x01\"", 1},
         .answer = ok("\"v1\"", pack(1)), .recorded_after = v1, .saved = true},
        {.name = "recorded tag with DEL", .installed = 1, .recorded = PackEntry{"\"x\x7F\"", 1},
         .answer = ok("\"v1\"", pack(1)), .recorded_after = v1, .saved = true},
        {.name = "recorded tag with a byte above ASCII", .installed = 1, .recorded = PackEntry{"\"caf\xC3\xA9\"", 1},
         .answer = ok("\"v1\"", pack(1)), .recorded_after = v1, .saved = true},
    };
    for (const Case& c : cases) check(c);
}

// A received tag that could not be sent back is recorded as none, so that
// the next request is not conditional on it.
TEST_F(PackStepTest, AnUnusableReceivedTagIsNotRecorded) {
    const PackEntry none{"", 3};
    const Case cases[] = {
        {.name = "line feed", .answer = ok("\"a\nb\"", pack(3)), .writes = 3, .recorded_after = none, .saved = true},
        {.name = "NUL", .answer = ok(std::string("\"a\0b\"", 5), pack(3)), .writes = 3, .recorded_after = none,
         .saved = true},
        {.name = "byte above ASCII", .answer = ok("\"caf\xC3\xA9\"", pack(3)), .writes = 3, .recorded_after = none,
         .saved = true},
    };
    for (const Case& c : cases) check(c);
}

// A failed step writes nothing and records nothing.
TEST_F(PackStepTest, FailuresWriteAndRecordNothing) {
    const PackEntry v3{"\"v3\"", 3};
    const std::string refused = "error sending request for url (" + kPackUrl + ")";
    const Case cases[] = {
        {.name = "no HTTP client", .installed = 3, .recorded = v3, .error = "no HTTP client", .recorded_after = v3},
        {.name = "no answer", .installed = 3, .recorded = v3,
         .answer = Result<net::Response>(Error(refused).caused_by("refused")), .condition = "\"v3\"",
         .error = refused + "\n\nCaused by:\n    refused", .recorded_after = v3},
        {.name = "body failed after a 200", .installed = 3, .recorded = v3, .answer = cut_short(200),
         .condition = "\"v3\"",
         .error = "error reading response body for url (" + kPackUrl + ")\n\nCaused by:\n    lost",
         .recorded_after = v3},
        {.name = "404 whose body failed: reported by its status", .installed = 3, .recorded = v3,
         .answer = cut_short(404), .condition = "\"v3\"", .error = "pack server returned 404 Not Found",
         .recorded_after = v3},
        {.name = "503 with a pack as its body", .answer = http_response(503, {}, pack(4)),
         .error = "pack server returned 503 Service Unavailable"},
        {.name = "redirect not followed", .answer = http_response(301, {{"Location", "/v1/moved"}}),
         .error = "pack server returned 301 Moved Permanently"},
        {.name = "too large", .answer = ok("\"big\"", std::string(kMaxPackBytes + 1, ' ')),
         .error = "pack is too large"},
        {.name = "another pack", .installed = 3, .recorded = v3,
         .answer = ok("\"other\"", "{\"pack\":\"Other\",\"version\":9}"), .condition = "\"v3\"",
         .error = "not the Quorbit_Shared pack", .recorded_after = v3},
        // The conversion fails before the first buffer of text is passed
        // on: not even the addon's folder is made.
        {.name = "a first pack nested too deeply", .answer = ok("\"v3\"", too_deep(3)),
         .error = "pack is nested too deeply"},
        {.name = "a newer pack nested too deeply", .installed = 3, .recorded = v3,
         .answer = ok("\"v4\"", too_deep(4)), .condition = "\"v3\"", .error = "pack is nested too deeply",
         .recorded_after = v3},
        // Shared.lua was being written when the conversion failed.
        {.name = "a newer pack nested too deeply after 1 MiB of text", .installed = 3, .recorded = v3,
         .answer = ok("\"v4\"", too_deep(4, 1u << 20)), .condition = "\"v3\"",
         .error = "pack is nested too deeply", .recorded_after = v3},
        // Nothing to install, but the pack is converted all the same.
        {.name = "the same version nested too deeply", .installed = 3, .recorded = v3,
         .answer = ok("\"v3b\"", too_deep(3, 1u << 20)), .condition = "\"v3\"",
         .error = "pack is nested too deeply", .recorded_after = v3},
        {.name = "the disk fills up while Shared.lua is written", .installed = 3, .recorded = v3,
         .answer = ok("\"v4\"", large(4, 2u << 20)), .condition = "\"v3\"",
         .error = platform::os_error_text(EFBIG), .recorded_after = v3, .file_size_limit = 1u << 20},
    };
    for (const Case& c : cases) check(c);
}

// The state folder cannot be made: the files are installed all the same,
// the new entry stays in memory, and the step fails with the save's error.
TEST_F(PackStepTest, AFailedSaveFailsTheStepAfterInstalling) {
    testing::write_file(config(), "a file where the configuration folder should be");
    state::CompanionState state;
    testing::FakeHttpClient client;
    client.answer = [](const net::Request&, std::size_t) { return ok("\"v3\"", pack(3)); };
    testing::CapturedOutput output;
    const auto now = Clock::Monotonic::time_point(1000h);
    Clock::Monotonic::time_point next_pack_time = now;
    const fs::path dir = state_dir();
    PackContext context{dir, state, &client, next_pack_time, output};

    Status result = run_pack_step(context, addons() / "Quorbit", kBase, now);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().full(), "Not a directory (os error 20)");
    EXPECT_NE(read_file(toc()).find("## X-Data-Version: 3\n"), std::string::npos);
    EXPECT_EQ(state.packs.at("Quorbit_Shared"), (PackEntry{"\"v3\"", 3}));
    EXPECT_EQ(next_pack_time, now + 600s);
}

}  // namespace
}  // namespace qbt::packs
