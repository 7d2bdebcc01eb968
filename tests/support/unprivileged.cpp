/*
 * Makes permission checks meaningful when the tests run as root, by changing who runs a command
 * and who owns the files while this process stays root. Wrapping a command and handing over files
 * both depend on the effective user id, so the two agree on one user. The probe of a folder goes
 * through the same wrapper.
 */
#include "support/unprivileged.hpp"

#include <unistd.h>

#include <stdexcept>

#include "support/find_program.hpp"
#include "support/process.hpp"

namespace qbt::testing {
namespace {

namespace fs = std::filesystem;

bool running_as_root() { return ::geteuid() == 0; }

}  // namespace

std::vector<std::string> unprivileged(std::vector<std::string> argv) {
    if (!running_as_root()) return argv;
    fs::path setpriv = find_on_path("setpriv");
    if (setpriv.empty())
        throw std::runtime_error("setpriv (util-linux) is not on PATH; this check must run as an unprivileged user");
    const std::string id = std::to_string(kUnprivilegedId);
    // The "--" ends setpriv's own options, so {test, -w, /x} arrives whole as the command to run.
    std::vector<std::string> wrapped = {setpriv.string(), "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

void hand_over(const fs::path& path) {
    if (!running_as_root()) return;
    auto give = [](const fs::path& p) {
        // lchown changes a link itself and not its target, which may lie outside the tree.
        if (::lchown(p.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
            throw std::runtime_error("cannot hand " + p.string() + " to the unprivileged user");
    };
    // The walk below does not list `path` itself.
    give(path);
    for (const auto& entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

fs::path copy_program(const fs::path& program, const fs::path& folder) {
    fs::create_directories(folder);
    fs::path copy = folder / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy;
}

bool writable_but_not_readable(const fs::path& path) {
    fs::path test = find_on_path("test");
    if (test.empty()) return false;
    ProcessOptions options;
    options.env = clean_env(path.string());
    options.timeout = std::chrono::seconds(10);
    auto writable = run_process(unprivileged({test.string(), "-w", path.string()}), options);
    auto readable = run_process(unprivileged({test.string(), "-r", path.string()}), options);
    // `test` exits with 1 for "no" and above 1 for an error, so a probe that failed does not count
    // as unreadable.
    return writable.exit_code == 0 && readable.exit_code == 1;
}

}  // namespace qbt::testing
