/*
 * Runs the server as a child process and reads back what it leaves on disk. The constructor forks,
 * executes the server and takes the port from the first line it prints, which url() then uses. The
 * log and the stored uploads are read afresh from their files at each call, so they can be queried
 * while the server runs or after stop(). A pid_ of -1 marks that there is no child left to stop.
 */
#include "support/sync_server.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qbt::testing {

namespace {

// Reads the first line the child writes to `fd`, waiting at most 10 seconds.
std::string read_first_line(int fd) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The line may arrive in pieces; one deadline covers them all, however many reads it takes.
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[64];
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        line.append(buf, static_cast<std::size_t>(got));
    }
    // Without a line feed this returns whatever came, so the constructor's error can show it.
    return line.substr(0, line.find('\n'));
}

}  // namespace

std::filesystem::path test_ca_dir() { return QBT_TEST_CA_DIR; }

std::filesystem::path sync_server_path() { return QBT_SYNC_SERVER_PATH; }

SyncServer::SyncServer(std::vector<std::string> args)
    : data_dir_(dir_ / "data"), log_path_(dir_ / "requests.log") {
    std::vector<std::string> argv = {sync_server_path().string(), "--port", "0", "--log", log_path_.string(),
                                     "--data", data_dir_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Built before fork(), so that the child allocates nothing between fork and exec. The pointers
    // borrow from argv, which must not change any more.
    std::vector<char*> c_argv;
    for (auto& a : argv) c_argv.push_back(a.data());
    c_argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Taken before the fork: if the parent dies before prctl() takes effect, no signal will come,
    // but the child sees a different parent and exits.
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Ends with the test program, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out[1], 1);
        ::execv(c_argv[0], c_argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, a server that dies early ends this read at once instead
    // of using up the 10 seconds.
    std::string line = read_first_line(out[0]);
    ::close(out[0]);
    try {
        std::size_t used = 0;
        port_ = std::stoi(line, &used);
        // stoi stops at the first non-digit: "8443x" gives 8443 with 4 characters used out of 5,
        // and is refused.
        if (used != line.size() || port_ <= 0) throw std::invalid_argument(line);
    } catch (const std::exception&) {
        // The destructor does not run when a constructor throws, so the child is reaped here; this
        // also sets the exit status for the message.
        stop();
        throw std::runtime_error("qbt-sync-server did not start (first line \"" + line + "\", exit status " +
                                 std::to_string(exit_status_) + ")");
    }
}

SyncServer::~SyncServer() { stop(); }

std::string SyncServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int SyncServer::stop() {
    if (pid_ < 0) return exit_status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    pid_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // WNOHANG returns 0 while the child still runs, so it is asked again every 10 ms.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        status = -1;
    }
    // After a forced kill done is still 0, which gives -1, as does a failed waitpid().
    exit_status_ = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Makes later calls, the destructor's included, return early and never signal a reused process
    // number.
    pid_ = -1;
    return exit_status_;
}

std::vector<LoggedRequest> SyncServer::requests() const { return parse_request_log(read_file(log_path_)); }

std::string SyncServer::uploads(std::string_view endpoint) const {
    return read_file(data_dir_ / (std::string(endpoint) + ".jsonl"));
}

std::vector<std::string> SyncServer::upload_bodies(std::string_view endpoint) const {
    std::vector<std::string> bodies;
    std::string text = uploads(endpoint);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        bodies.push_back(text.substr(start, end - start));
    // The server ends each body with a line feed; a torn last one still counts.
    if (start < text.size()) bodies.push_back(text.substr(start));
    return bodies;
}

// A "* connection " line opens a record and a blank line closes it. Between them the "* answer "
// line is recognised by its prefix; of the others the first is the request line and the rest are
// headers.
std::vector<LoggedRequest> parse_request_log(std::string_view text) {
    std::vector<LoggedRequest> records;
    LoggedRequest* current = nullptr;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) {
            current = nullptr;
        } else if (line.starts_with("* connection ")) {
            // Growing the vector may move the records, but current is replaced in the same step,
            // so no old pointer is used.
            current = &records.emplace_back();
            // "* connection 3 alpn h2" leaves "3 alpn h2", which gives connection 3 and alpn "h2".
            std::string_view rest = line.substr(13);
            std::size_t space = rest.find(' ');
            current->connection = std::stoi(std::string(rest.substr(0, space)));
            std::size_t alpn = rest.find(" alpn ");
            if (alpn != std::string_view::npos) current->alpn = rest.substr(alpn + 6);
        } else if (current == nullptr) {
            continue;
        } else if (line.starts_with("* answer ")) {
            current->answer = line.substr(9);
        } else if (current->request_line.empty()) {
            current->request_line = line;
        } else {
            current->headers.emplace_back(line);
        }
    }
    return records;
}

}  // namespace qbt::testing
