// Runs the real program with a clean environment and checks the exact bytes
// it prints and its exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qbt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// This text belongs on standard output and the two Error texts below on standard error. Each ends
// with the newline the program prints, since the streams are compared whole.
const std::string kInstalled = "Quorbit is installed. Local check only; nothing was sent or changed.\n";
const std::string kNotDetected = "Error: WoW Forever not detected; use --wow-dir to specify the _forever_ directory\n";
const std::string kNoAddon = "Error: Quorbit addon not found in that WoW install\n";
const std::string kUsage =
    "Quorbit Companion (private preview)\n"
    "Usage: qbt-companion [--wow-dir <_forever_ directory>]\n"
    "[--server <HTTPS base URL> --download-packs] [--share] [--watch]\n"
    "Default: check locally for Quorbit; no network, no writes.\n"
    "--download-packs installs newer shared timetable data.\n"
    "--share permits sending saved Quorbit walks, timing and trouble notes\n"
    "to the specified server, unless sharing is disabled in the addon.\n"
    "--watch repeats the enabled actions until stopped (Ctrl+C).\n";

// Lays out a game folder of the given kind at `game`.
void make_game(const fs::path& game, std::string_view kind) {
    // Nothing is created, so even the game folder itself is absent.
    if (kind == "none") return;
    if (kind == "exe") {
        testing::write_file(game / "Wow.exe", "MZ");
    } else {
        // Kinds other than "none" and "exe" get the WTF folder, so "no-addon" and "toc-dir" still
        // pass as installations and fail only at the addon check.
        fs::create_directories(game / "WTF");
    }
    fs::path toc = game / "Interface" / "AddOns" / "Quorbit" / "Quorbit.toc";
    if (kind == "no-addon") return;
    if (kind == "toc-dir") {
        // A folder takes the file's name, so a check for mere existence would wrongly find the
        // addon.
        fs::create_directories(toc);
    } else {
        testing::write_file(toc, "## Interface: 16001\n");
    }
}

struct Case {
    std::string name;
    std::string game_kind;           // layout at {game}
    std::vector<std::string> args;   // "{game}" and "{tmp}" are replaced
    std::string out;
    std::string err;
    int exit_code;
};

class BinaryTest : public ::testing::Test {
protected:
    // Fills the placeholders from the current temporary folder, so the layout has to be made, and
    // fresh_folder called, before this.
    testing::ProcessResult run(const std::vector<std::string>& args,
                               std::map<std::string, std::string> extra_env = {}) {
        std::vector<std::string> argv = {QBT_COMPANION};
        for (auto a : args) {
            for (auto [key, value] : {std::pair<std::string, std::string>{"{game}", game().string()},
                                      {"{tmp}", tmp().string()}}) {
                // Replaces the first occurrence in the word. With the temporary folder at /t/x,
                // "{tmp}/nothing" becomes "/t/x/nothing".
                if (auto pos = a.find(key); pos != std::string::npos) a.replace(pos, key.size(), value);
            }
            argv.push_back(a);
        }
        testing::ProcessOptions options;
        // The home folder is only named here, not made, which lets a test see whether the program
        // created it.
        options.env = testing::clean_env((tmp() / "home").string());
        // Laid over the clean environment last, so a caller's value wins over one of the same
        // name.
        for (auto& [k, v] : extra_env) options.env[k] = v;
        return testing::run_process(argv, options);
    }
    const fs::path& tmp() const { return tmp_->path(); }
    fs::path game() const { return tmp() / "World of Warcraft" / "_forever_"; }
    // Starts over in a new, empty folder.
    void fresh_folder() { tmp_ = std::make_unique<TempDir>(); }

private:
    // Held by pointer so that fresh_folder can swap it. The new folder is made before the old
    // object is destroyed, and a reference got from tmp() earlier is invalid afterwards.
    std::unique_ptr<TempDir> tmp_ = std::make_unique<TempDir>();
};

TEST_F(BinaryTest, OutputsAndExitStatuses) {
    const std::string modes = "Error: network modes require --server, and --server requires an explicit network mode\n";
    // Several rows pin the order of the program's checks. --share alone, with no game present,
    // gives the server message and not kNotDetected, so the command line is judged before the
    // search. A network mode without the addon gives kNoAddon, so the addon check comes first
    // there. The row with nothing to send succeeds because its WTF folder is empty and there is no
    // walk to upload.
    const Case cases[] = {
        {"local check", "wtf", {"--wow-dir", "{game}"}, kInstalled, "", 0},
        {"Wow.exe only", "exe", {"--wow-dir", "{game}"}, kInstalled, "", 0},
        {"no install found without --wow-dir", "wtf", {}, "", kNotDetected, 1},
        {"wow-dir that fails the test", "none", {"--wow-dir", "{game}"}, "", kNotDetected, 1},
        {"common folder instead of _forever_", "wtf", {"--wow-dir", "{tmp}/World of Warcraft"}, "", kNotDetected, 1},
        {"help", "none", {"--help"}, kUsage, "", 0},
        {"short help", "none", {"-h"}, kUsage, "", 0},
        {"help beats a bad wow-dir", "none", {"--wow-dir", "{tmp}/nothing", "--help"}, kUsage, "", 0},
        {"help stops the parse", "none", {"--help", "--nonsense"}, kUsage, "", 0},
        {"wow-dir consumes --help", "none", {"--wow-dir", "--help"}, "", kNotDetected, 1},
        {"unknown word before help", "none", {"--nonsense", "--help"}, "", "Error: unrecognized or repeated option; run with --help\n", 1},
        {"addon missing", "no-addon", {"--wow-dir", "{game}"}, "", kNoAddon, 1},
        {"Quorbit.toc is a folder", "toc-dir", {"--wow-dir", "{game}"}, "", kNoAddon, 1},
        {"network mode without addon", "no-addon", {"--wow-dir", "{game}", "--server", "https://127.0.0.1:9", "--share"}, "", kNoAddon, 1},
        {"network mode with nothing to send", "wtf", {"--wow-dir", "{game}", "--server", "https://127.0.0.1:9/", "--share"}, "Requested Quorbit sync finished.\n", "", 0},
        {"validation before discovery", "none", {"--share"}, "", modes, 1},
        {"watch alone", "none", {"--watch"}, "", "Error: --watch requires --download-packs or --share\n", 1},
        {"missing server URL", "none", {"--share", "--server"}, "", "Error: missing --server URL\n", 1},
        {"bad server URL", "none", {"--server", "https://x.example:70000", "--share"}, "", "Error: invalid port number\n", 1},
        {"credentials", "none", {"--server", "https://me@x.example", "--share"}, "", "Error: server must be an HTTPS URL without credentials, query, or fragment\n", 1},
    };
    for (const auto& c : cases) {
        // Comes before make_game, because game() is derived from the current temporary folder. A
        // marker left by the previous row would make a "none" row pass as installed.
        fresh_folder();
        make_game(game(), c.game_kind);
        auto r = run(c.args);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    }
}

// The state folder would be $XDG_CONFIG_HOME/Quorbit Companion, else
// ~/.config/Quorbit Companion: the local check creates neither.
TEST_F(BinaryTest, LocalCheckTouchesNoApplicationDataFolder) {
    make_game(game(), "wtf");
    auto r = run({"--wow-dir", "{game}"}, {{"XDG_CONFIG_HOME", (tmp() / "config").string()}});
    EXPECT_EQ(r.out, kInstalled);
    EXPECT_FALSE(fs::exists(tmp() / "config"));
    r = run({"--wow-dir", "{game}"});
    EXPECT_EQ(r.out, kInstalled);
    // Looking for the whole home folder covers ~/.config and anything else that might have been
    // made there.
    EXPECT_FALSE(fs::exists(tmp() / "home"));
}

TEST_F(BinaryTest, FindsTheGameInAWinePrefixWithoutWowDir) {
    fs::path prefix = tmp() / "wine";
    make_game(prefix / "dosdevices" / "c:" / "Program Files (x86)" / "World of Warcraft" / "_forever_", "wtf");
    auto r = run({}, {{"WINEPREFIX", prefix.string()}});
    EXPECT_EQ(r.out, kInstalled);
    EXPECT_EQ(r.exit_code, 0);

    // Without WINEPREFIX the prefix is ~/.wine.
    fs::path home_prefix = tmp() / "home" / ".wine";
    // E:\Games is the last of the fixed places searched and the marker is Wow.exe this time, so
    // the search has to run to its end.
    make_game(home_prefix / "dosdevices" / "e:" / "Games" / "World of Warcraft" / "_forever_", "exe");
    r = run({});
    EXPECT_EQ(r.out, kInstalled);
    // A relative WINEPREFIX is not used; the home prefix still is.
    r = run({}, {{"WINEPREFIX", "wine"}});
    EXPECT_EQ(r.out, kInstalled);
}

// Writing to a pipe without a reader raises SIGPIPE, whose default action would end the program
// and make the shell report 128 + 13 = 141 instead of 0.
TEST_F(BinaryTest, AClosedOutputPipeDoesNotKillTheProgram) {
    make_game(game(), "wtf");
    // The reader exits at once; the program writes into a pipe nobody reads.
    std::string script = "{ sleep 0.3; \"$0\" --wow-dir \"$1\"; echo \"status $?\" >&2; } | true";
    testing::ProcessOptions options;
    options.env = testing::clean_env(tmp().string());
    // Bash takes the first word after the script as $0 and the next as $1, here the program and
    // the game folder. The sleep lets "true" exit first, and the status goes to standard error
    // because standard output is the closed pipe.
    auto r = testing::run_process({"/bin/bash", "-c", script, QBT_COMPANION, game().string()}, options);
    EXPECT_EQ(r.err, "status 0\n");
}

}  // namespace
}  // namespace qbt
