// The pack step end to end: the test build of the program against the
// reference sync server, checking messages, exit statuses, the installed
// files byte for byte, the state file and the requests the server saw.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"
#include "support/transport_text.hpp"
#include "support/unprivileged.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const std::string kFinished = "Requested Quorbit sync finished.\n";

std::string pack_json(int version, std::string_view source = "Sample", std::string_view extra = "") {
    return "{\"pack\":\"Quorbit_Shared\",\"version\":" + std::to_string(version) + ",\"source\":\"" +
           std::string(source) + "\"" + std::string(extra) + "}";
}

class PackStepTest : public ::testing::Test {
protected:
    PackStepTest() {
        fs::create_directories(game() / "WTF");
        write_file(game() / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "");
    }

    fs::path game() const { return tmp_ / "_forever_"; }
    fs::path shared_dir() const { return game() / "Interface" / "AddOns" / "Quorbit_Shared"; }
    fs::path state_file() const { return tmp_ / "config" / "Quorbit Companion" / "qbt.json"; }

    // Serves `content` as the pack from now on.
    void serve(std::string_view content) { write_file(pack_path_, content); }

    // The command line of a run of `program` against `server_url`.
    std::vector<std::string> command(const std::string& server_url,
                                     const std::string& program = QBT_COMPANION_TESTCA) const {
        return {program, "--wow-dir", game().string(), "--server", server_url, "--download-packs"};
    }
    testing::ProcessOptions options(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        testing::ProcessOptions options;
        options.env = testing::clean_env((tmp_ / "home").string());
        options.env["XDG_CONFIG_HOME"] = (tmp_ / "config").string();
        options.timeout = limit;
        return options;
    }
    testing::ProcessResult run(const std::string& server_url, const char* program = QBT_COMPANION_TESTCA) {
        return testing::run_process(command(server_url, program), options());
    }
    testing::ProcessResult run() { return run(server_.url("/")); }

    // The If-None-Match header lines of the requests the server saw so far.
    std::vector<std::string> conditions() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) {
            std::string found = "(none)";
            for (const auto& h : r.headers)
                if (h.rfind("If-None-Match:", 0) == 0) found = h;
            out.push_back(found);
        }
        return out;
    }

    testing::TempDir tmp_;
    fs::path pack_path_ = tmp_ / "pack.json";
    testing::SyncServer server_{{"--pack", (tmp_ / "pack.json").string()}};
};

TEST_F(PackStepTest, FirstInstallWritesBothFilesExactly) {
    serve("{\"pack\":\"Quorbit_Shared\",\"version\":3,\"source\":\"Sample\","
          "\"routes\":{\"9\":[true,false,null],\"10\":{\"t\":[0,12.5,-3,1e21,-0],\"name\":\"Boat \\\"Lady\\\"\\n\"},"
          "\"a\\u00e9\":18446744073709551615}}");
    auto r = run();
    EXPECT_EQ(r.err, "Quorbit: installed Quorbit_Shared data 3 (was none); /reload to use it\n");
    EXPECT_EQ(r.out, kFinished);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(shared_dir() / "Shared.lua"),
              "-- Written by Quorbit Companion from Quorbit's Quorbit_Shared data 3 (Sample).\n"
              "-- Do not edit: the next newer download replaces this file.\n"
              "Quorbit_Shared = {\n"
              "[\"pack\"]=\"Quorbit_Shared\",\n"
              "[\"routes\"]={\n"
              "[10]={\n"
              "[\"name\"]=\"Boat \\\"Lady\\\"\\010\",\n"
              "[\"t\"]={0,12.5,-3,1000000000000000000000,-0},\n"
              "},\n"
              "[9]={true,false,nil},\n"
              "[\"a\\195\\169\"]=18446744073709552000,\n"
              "},\n"
              "[\"source\"]=\"Sample\",\n"
              "[\"version\"]=3,\n"
              "}\n");
    EXPECT_EQ(read_file(shared_dir() / "Quorbit_Shared.toc"),
              "## Interface: 16001\n"
              "## Title: Quorbit - Shared timetables\n"
              "## Notes: When boats, zeppelins and the tram leave and how long flights take, as players found them.\n"
              "## Author: Maelwick\n"
              "## Dependencies: Quorbit\n"
              "## LoadOnDemand: 1\n"
              "## X-Data-Version: 3\n"
              "## X-Generated: Quorbit Companion\n"
              "\n"
              "Shared.lua\n");

    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, "GET /v1/packs/Quorbit_Shared HTTP/1.1");
    ASSERT_EQ(requests[0].headers.size(), 3u);
    EXPECT_EQ(requests[0].headers[0], "Host: 127.0.0.1:" + std::to_string(server_.port()));
    EXPECT_EQ(requests[0].headers[1], "User-Agent: qbt-companion/0.1.0");
    EXPECT_EQ(requests[0].headers[2], "Accept: */*");
    EXPECT_EQ(requests[0].alpn, "http/1.1");

    std::string state = read_file(state_file());
    EXPECT_NE(state.find(",\"packs\":{\"Quorbit_Shared\":[\"\\\""), std::string::npos) << state;
    EXPECT_NE(state.find("\",3]},\"walks\":{},\"timings\":{},\"notes\":{}}"), std::string::npos) << state;
}

TEST_F(PackStepTest, EntityTagRoundTripsAndNewerVersionsInstall) {
    serve(pack_json(3));
    ASSERT_EQ(run().exit_code, 0);
    std::string lua = read_file(shared_dir() / "Shared.lua");

    // Unchanged: a conditional request, 304, nothing printed or written.
    auto r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kFinished);
    EXPECT_EQ(r.exit_code, 0);

    // Same version, new content: the new tag is recorded, the files stay.
    serve(pack_json(3, "Elsewhere"));
    r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(shared_dir() / "Shared.lua"), lua);
    std::string state_after_same = read_file(state_file());

    // Older version: nothing written; recorded as version 2 with its tag.
    serve(pack_json(2));
    r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(shared_dir() / "Shared.lua"), lua);
    EXPECT_NE(read_file(state_file()).find("\",2]}"), std::string::npos);

    // Installed 3 >= recorded 2, so the recorded tag goes along; a newer pack installs.
    serve(pack_json(4));
    r = run();
    EXPECT_EQ(r.err, "Quorbit: installed Quorbit_Shared data 4 (was 3); /reload to use it\n");

    // The user removed the generated addon: fetched whole, installed again.
    fs::remove_all(shared_dir());
    r = run();
    EXPECT_EQ(r.err, "Quorbit: installed Quorbit_Shared data 4 (was none); /reload to use it\n");

    auto cond = conditions();
    ASSERT_EQ(cond.size(), 6u);
    EXPECT_EQ(cond[0], "(none)");
    EXPECT_NE(cond[1], "(none)");  // the tag of version 3
    EXPECT_EQ(cond[2], cond[1]);
    EXPECT_NE(cond[3], cond[2]);   // the tag of the new same-version content
    EXPECT_NE(cond[4], "(none)");  // the tag of version 2
    EXPECT_EQ(cond[5], "(none)");
    EXPECT_NE(state_after_same, "");
}

TEST_F(PackStepTest, ARecordedTagThatCouldBreakTheHeaderIsNotSent) {
    // Installed version 1 and a recorded entry for version 1: the request
    // would be conditional, but the state file was edited by hand.
    write_file(shared_dir() / "Quorbit_Shared.toc", "## X-Data-Version: 1\n");
    write_file(state_file(),
               "{\"client\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"packs\":{\"Quorbit_Shared\":"
               "[\"\\\"x\\\"\\r\\nX-Evil: 1\",1]},\"walks\":{},\"timings\":{},\"notes\":{}}");
    serve(pack_json(1));
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].headers.size(), 3u) << "no If-None-Match, nothing smuggled";
    // The answer's own tag replaces the bad one.
    EXPECT_EQ(read_file(state_file()).find("X-Evil"), std::string::npos);

    // An empty recorded tag is sent as it is.
    write_file(state_file(),
               "{\"client\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"packs\":{\"Quorbit_Shared\":"
               "[\"\",1]},\"walks\":{},\"timings\":{},\"notes\":{}}");
    r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(conditions().back(), "If-None-Match:");
}

TEST_F(PackStepTest, TrailingSlashesGiveOneSlashBeforeV1) {
    serve(pack_json(1));
    auto r = run(server_.url("///"));
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].request_line, "GET /v1/packs/Quorbit_Shared HTTP/1.1");
}

TEST_F(PackStepTest, APackOfExactly16MiBIsAccepted) {
    std::string pack = pack_json(1, "x", ",\"pad\":\"\"");
    pack.insert(pack.size() - 2, std::string(16 * 1024 * 1024 - pack.size(), 'p'));
    ASSERT_EQ(pack.size(), 16u * 1024 * 1024);
    serve(pack);
    auto r = run();
    EXPECT_EQ(r.err, "Quorbit: installed Quorbit_Shared data 1 (was none); /reload to use it\n");
    EXPECT_EQ(r.exit_code, 0);
}

// The installed version is read from the whole .toc file, however large:
// an older pack must not replace a newer installed one, and a newer pack
// names the version it replaced.
TEST_F(PackStepTest, TheInstalledVersionIsReadFromTheWholeTocFile) {
    std::string many_lines;
    while (many_lines.size() < 2 * 1024 * 1024) many_lines += "## Notes: more than a generated file ever holds\n";
    const std::string one_long_line = "## Notes: " + std::string(2 * 1024 * 1024, 'n') + "\n";
    struct Case {
        const char* what;
        std::string toc;
        std::string err;
    };
    const Case cases[] = {
        {"newer, after many lines", many_lines + "## X-Data-Version: 5\n", ""},
        {"newer, after one long line", one_long_line + "## X-Data-Version: 5\n", ""},
        {"older, after many lines", many_lines + "## X-Data-Version: 2\n",
         "Quorbit: installed Quorbit_Shared data 3 (was 2); /reload to use it\n"},
    };
    serve(pack_json(3));
    for (const Case& c : cases) {
        fs::remove_all(shared_dir());
        fs::remove(state_file());
        write_file(shared_dir() / "Quorbit_Shared.toc", c.toc);
        auto r = run();
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what;
        const bool installed = !c.err.empty();
        EXPECT_EQ(fs::exists(shared_dir() / "Shared.lua"), installed) << c.what;
        EXPECT_EQ(read_file(shared_dir() / "Quorbit_Shared.toc") == c.toc, !installed) << c.what;
        EXPECT_NE(read_file(state_file()).find("\",3]}"), std::string::npos) << c.what;
    }
}

// What a run wrote at `path`: empty unless a regular file of a sane size is
// there, for what was there before may be a FIFO (reading it would wait) or
// a sparse giant (reading it would fill the memory).
std::string written(const fs::path& path) {
    if (!fs::is_regular_file(fs::symlink_status(path)) || fs::file_size(path) > 1024 * 1024) return "";
    return read_file(path);
}

// A .toc or state file that is no regular file must not stop the run: the
// first counts as no version, the second as the empty state, and the files
// the run writes take their place. A FIFO must not be waited for.
TEST_F(PackStepTest, TocAndStateEntriesThatAreNoFilesDoNotStopTheRun) {
    const fs::path toc = shared_dir() / "Quorbit_Shared.toc";
    auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p; };
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"FIFOs nobody writes to", [&] {
             fifo(toc);
             fifo(state_file());
         }},
        {"links to an endless device",
         [&] {
             fs::create_symlink("/dev/zero", toc);
             fs::create_symlink("/dev/zero", state_file());
         }},
        {"a sparse state file of 1 TiB",
         [&] {
             write_file(state_file(), "{\"client\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}");
             fs::resize_file(state_file(), std::uintmax_t{1} << 40);
         }},
    };
    serve(pack_json(3));
    for (const Case& c : cases) {
        fs::remove_all(shared_dir());
        fs::remove_all(state_file().parent_path());
        fs::create_directories(shared_dir());
        fs::create_directories(state_file().parent_path());
        c.make();
        auto r = testing::run_process(command(server_.url("/")), options(std::chrono::seconds(30)));
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.err, "Quorbit: installed Quorbit_Shared data 3 (was none); /reload to use it\n") << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what;
        EXPECT_NE(written(toc).find("## X-Data-Version: 3\n"), std::string::npos) << c.what;
        EXPECT_NE(written(state_file()).find("\",3]}"), std::string::npos) << c.what;
    }
}

// The generated addon's folder may be one the user can write in but not
// read (mode 0333): both files and the state are written all the same, and
// the run succeeds. Root passes every permission check, so the program runs
// unprivileged, from a copy that user may run.
TEST_F(PackStepTest, AFolderThatCannotBeReadStillGetsBothFilesAndTheState) {
    serve(pack_json(3));
    const fs::path program = testing::copy_program(QBT_COMPANION_TESTCA, tmp_ / "bin");
    fs::create_directories(shared_dir());
    testing::hand_over(tmp_.path());
    fs::permissions(shared_dir(), fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                      fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
    ASSERT_TRUE(testing::writable_but_not_readable(shared_dir()))
        << "the program cannot be run as a user who may write in the folder but not read it";

    auto r = testing::run_process(testing::unprivileged(command(server_.url("/"), program.string())), options());
    fs::permissions(shared_dir(), fs::perms::owner_all);
    EXPECT_EQ(r.err, "Quorbit: installed Quorbit_Shared data 3 (was none); /reload to use it\n");
    EXPECT_EQ(r.out, kFinished);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(read_file(shared_dir() / "Shared.lua").find("[\"version\"]=3,\n"), std::string::npos);
    EXPECT_NE(read_file(shared_dir() / "Quorbit_Shared.toc").find("## X-Data-Version: 3\n"), std::string::npos);
    EXPECT_NE(read_file(state_file()).find("\",3]}"), std::string::npos);
}

// A head line longer than the client takes fails the request with that as
// its cause, not as a lack of memory.
TEST_F(PackStepTest, AnEntityTagTooLargeForTheClientFailsWithThatCause) {
    serve(pack_json(3));
    testing::SyncServer server({"--pack", pack_path_.string(), "--etag-size", "packs=200000"});
    auto r = run(server.url("/"));
    EXPECT_EQ(r.err, "Error: error sending request for url (" + server.url("/v1/packs/Quorbit_Shared") +
                         ")\n\nCaused by:\n    response header too large (a line of 102400 bytes or more)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(fs::exists(shared_dir()));
}

struct FailureCase {
    std::string name;
    std::string pack;                   // served content
    std::vector<std::string> server_args;
    std::string err;                    // exact standard error, or a prefix when it ends in "..."
};

TEST(PackStepFailureTest, ErrorsAndExitStatuses) {
    std::string deep_arrays = std::string(8, '[') + "1" + std::string(8, ']');
    std::string too_large = pack_json(1, "x", ",\"pad\":\"" + std::string(16 * 1024 * 1024, 'p') + "\"");
    const FailureCase cases[] = {
        {"404", "", {"--status", "packs=404"}, "Error: pack server returned 404 Not Found\n"},
        // The status decides before the body is read: a body cut short does not change it.
        {"404 cut short", "", {"--status", "packs=404", "--drop", "packs=body"},
         "Error: pack server returned 404 Not Found\n"},
        {"301 not followed", "", {"--status", "packs=301"}, "Error: pack server returned 301 Moved Permanently\n"},
        {"599", "", {"--status", "packs=599"}, "Error: pack server returned 599 <unknown status code>\n"},
        {"too large", too_large, {}, "Error: pack is too large\n"},
        {"not JSON", "{\"pack\":", {}, "Error: pack is not JSON\n\nCaused by:\n    ..."},
        {"an array", "[1,2]", {}, "Error: not the Quorbit_Shared pack\n"},
        {"another pack", "{\"pack\":\"Other\",\"version\":1}", {}, "Error: not the Quorbit_Shared pack\n"},
        {"no version", "{\"pack\":\"Quorbit_Shared\"}", {}, "Error: pack has no version\n"},
        {"version 2.5", "{\"pack\":\"Quorbit_Shared\",\"version\":2.5}", {}, "Error: pack has no version\n"},
        {"nested too deeply", pack_json(1, "x", ",\"deep\":" + deep_arrays), {}, "Error: pack is nested too deeply\n"},
    };
    for (const auto& c : cases) {
        testing::TempDir tmp;
        fs::path game = tmp / "_forever_";
        fs::create_directories(game / "WTF");
        write_file(game / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "");
        write_file(tmp / "pack.json", c.pack);
        std::vector<std::string> args = {"--pack", (tmp / "pack.json").string()};
        args.insert(args.end(), c.server_args.begin(), c.server_args.end());
        testing::SyncServer server(args);

        testing::ProcessOptions options;
        options.env = testing::clean_env((tmp / "home").string());
        auto r = testing::run_process(
            {QBT_COMPANION_TESTCA, "--wow-dir", game.string(), "--server", server.url(), "--download-packs"}, options);
        if (c.err.ends_with("...")) {
            std::string prefix = c.err.substr(0, c.err.size() - 3);
            EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << c.name;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << c.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_FALSE(fs::exists(game / "Interface" / "AddOns" / "Quorbit_Shared")) << c.name;
        EXPECT_FALSE(fs::exists(tmp / "home" / ".config")) << c.name << ": nothing recorded";
        EXPECT_EQ(server.requests().size(), 1u) << c.name;
    }
}

// The causes a failed run printed below "Caused by:", without their
// indentation and numbers ("    text" for one, "    0: text" for several).
std::vector<std::string> printed_causes(const std::string& err) {
    const std::string heading = "\n\nCaused by:\n";
    std::vector<std::string> lines;
    std::size_t at = err.find(heading);
    if (at == std::string::npos) return lines;
    for (at += heading.size(); at < err.size();) {
        std::size_t end = std::min(err.find('\n', at), err.size());
        lines.push_back(err.substr(at, end - at));
        at = end + 1;
    }
    for (std::string& line : lines) {
        std::size_t text = lines.size() == 1 ? line.find_first_not_of(' ') : line.find(": ") + 2;
        line = text <= line.size() ? line.substr(text) : "";
    }
    return lines;
}

// The transport's causes are its own wording: each must be there, on one
// line; `count`, when given, is how many there are.
void expect_transport_causes(const std::string& err, std::optional<std::size_t> count = std::nullopt) {
    std::vector<std::string> causes = printed_causes(err);
    EXPECT_FALSE(causes.empty()) << err;
    if (count) {
        EXPECT_EQ(causes.size(), *count) << err;
    }
    for (const std::string& cause : causes) EXPECT_TRUE(testing::is_transport_text(cause)) << err;
}

TEST(PackStepTransportTest, UnreachableServerAndUntrustedCertificate) {
    testing::TempDir tmp;
    fs::path game = tmp / "_forever_";
    fs::create_directories(game / "WTF");
    write_file(game / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc", "");
    testing::ProcessOptions options;
    options.env = testing::clean_env((tmp / "home").string());

    // Port 1 on loopback: nothing listens there.
    auto r = testing::run_process(
        {QBT_COMPANION_TESTCA, "--wow-dir", game.string(), "--server", "https://127.0.0.1:1", "--download-packs"},
        options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: error sending request for url (https://127.0.0.1:1/v1/packs/Quorbit_Shared)\n"
                                  "\nCaused by:\n    "))
        << r.err;
    expect_transport_causes(r.err, 2);

    // The program people run trusts only the public roots, whatever the
    // environment says, so the test server's certificate is refused.
    write_file(tmp / "pack.json", pack_json(1));
    testing::SyncServer server({"--pack", (tmp / "pack.json").string()});
    options.env["SSL_CERT_FILE"] = (testing::test_ca_dir() / "ca.pem").string();
    options.env["CURL_CA_BUNDLE"] = (testing::test_ca_dir() / "ca.pem").string();
    r = testing::run_process(
        {QBT_COMPANION, "--wow-dir", game.string(), "--server", server.url(), "--download-packs"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: error sending request for url (" + server.url("/v1/packs/Quorbit_Shared") +
                                  ")\n\nCaused by:\n"))
        << r.err;
    expect_transport_causes(r.err, 2);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(game / "Interface" / "AddOns" / "Quorbit_Shared"));

    // A pack whose body is cut short after the head fails reading it.
    testing::SyncServer dropping({"--pack", (tmp / "pack.json").string(), "--drop", "packs=body"});
    r = testing::run_process(
        {QBT_COMPANION_TESTCA, "--wow-dir", game.string(), "--server", dropping.url(), "--download-packs"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("Error: error reading response body for url (" +
                                  dropping.url("/v1/packs/Quorbit_Shared") + ")\n\nCaused by:\n"))
        << r.err;
    expect_transport_causes(r.err);
    EXPECT_FALSE(fs::exists(game / "Interface" / "AddOns" / "Quorbit_Shared"));
    EXPECT_FALSE(fs::exists(tmp / "home" / ".config" / "Quorbit Companion" / "qbt.json"));
}

}  // namespace
}  // namespace qbt
