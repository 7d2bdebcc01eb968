// Hostile pack bodies of the largest size the pack step accepts: each is read
// and converted in a child process, whose peak memory is then checked.
#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "packs/pack_check.hpp"
#include "packs/shared_files.hpp"

namespace qbt::packs {
namespace {

// 16777216 bytes; the parse error offsets expected in kCases follow from this value.
constexpr std::size_t kBodyLimit = 16u << 20;

// Peak memory allowed for the whole child: four times the largest body.
constexpr long kPeakLimitKib = 4 * (kBodyLimit >> 10);

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own bookkeeping adds to the process's memory, so the peak would say
// little about the pack step.
constexpr bool kMemoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
#else
constexpr bool kMemoryMeasured = true;
#endif

// A body of at most kBodyLimit bytes: `head`, `open` repeated as often as
// fits, `inner`, as many `close` (none when unbalanced), `tail`.
std::string nested_body(const std::string& head, const std::string& open, const std::string& inner,
                        const std::string& close, const std::string& tail, bool balanced = true) {
    // Unsigned arithmetic: head, inner and tail together must not exceed kBodyLimit, or the room
    // wraps round to a huge number.
    std::size_t room = kBodyLimit - head.size() - inner.size() - tail.size();
    // Rounds down, so the body may end a little short of the limit. Five-byte `{"a":` without
    // closers fits 3355443 times, which makes 16777215 bytes.
    std::size_t levels = room / (open.size() + (balanced ? close.size() : 0));
    std::string body;
    body.reserve(kBodyLimit);
    body += head;
    for (std::size_t i = 0; i < levels; ++i) body += open;
    body += inner;
    if (balanced)
        for (std::size_t i = 0; i < levels; ++i) body += close;
    body += tail;
    return body;
}

struct ChildResult {
    // "ok", the one-line error of the step that refused the body, or a note that the pipe or the
    // child failed.
    std::string outcome;
    long peak_kib = 0;
};

// Runs make_body and the pack step's local work in a child process.
template <class MakeBody>
ChildResult run_in_child(MakeBody make_body) {
    int fds[2];
    if (::pipe(fds) != 0) return {"pipe failed"};
    // Each case gets its own process, so a crash ends that child alone and one case's peak does
    // not count towards the next.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Built after the fork, so the parent never holds the body and its memory does not grow
        // from case to case.
        std::string body = make_body();
        std::string outcome = body.size() <= kBodyLimit ? "ok" : "body too large";
        auto pack = read_pack(std::move(body), kSharedPackName);
        if (!pack.ok()) {
            outcome = pack.error().one_line();
        } else {
            auto lua = build_shared_lua(kSharedPackName, pack->version, pack->source, pack->value());
            if (!lua.ok()) outcome = lua.error().one_line();
        }
        // The outcome travels through the pipe and the exit status tells whether it was written
        // whole. Leaving by _exit skips the exit handlers and buffered output copied from the
        // parent.
        ssize_t written = ::write(fds[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[4096];
    // Reading ends when no write end is open, which is why the parent closed its own first.
    // Draining the pipe before the wait also keeps the child from blocking on a full one.
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.outcome.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // wait4 fills this in for the one child waited for, not as a maximum over all earlier
    // children.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // A child killed by a signal, as on stack overflow, leaves an outcome that matches no expected
    // text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result.outcome += " [child failed]";
    result.peak_kib = usage.ru_maxrss;
    return result;
}

struct HostileCase {
    const char* name;
    // A plain function pointer, so the table holds no bodies and each is made when its case runs.
    std::string (*make)();
    const char* expected;
};

// Stops right after the key "a", so that the nested value comes next and the tail has to close the
// object.
const std::string kHead = R"({"pack":"Quorbit_Shared","version":1,"a":)";

// Balanced nesting is refused for its depth, but a deep "a" followed by a second "a" passes, as
// the later value replaces it. The offsets can be worked out: in the last case 41 bytes of kHead
// and 8388586 bracket pairs put the surplus "]" at 16777213.
const HostileCase kCases[] = {
    {"pack holding balanced arrays", [] { return nested_body(kHead, "[", "", "]", "}"); },
     "pack is nested too deeply"},
    {"pack holding balanced objects", [] { return nested_body(kHead, R"({"a":)", "1", "}", "}"); },
     "pack is nested too deeply"},
    {"pack holding mixed nesting", [] { return nested_body(kHead, R"([{"":)", "[]", "}]", "}"); },
     "pack is nested too deeply"},
    {"deep value replaced by a later one", [] { return nested_body(kHead, "[", "", "]", R"(,"a":1})"); },
     "ok"},
    {"bare balanced arrays", [] { return nested_body("", "[", "", "]", ""); }, "not the Quorbit_Shared pack"},
    {"only opening brackets", [] { return std::string(kBodyLimit, '['); },
     "pack is not JSON: Invalid value. at offset 16777216"},
    {"only opening braces", [] { return std::string(kBodyLimit, '{'); },
     "pack is not JSON: Missing a name for object member. at offset 1"},
    {"unclosed objects", [] { return nested_body("", R"({"a":)", "", "", "", false); },
     "pack is not JSON: Invalid value. at offset 16777215"},
    {"arrays closed by a brace", [] { return nested_body(kHead, "[", "", "]", "]}"); },
     "pack is not JSON: Missing a comma or '}' after an object member. at offset 16777213"},
};

TEST(HostilePackTest, DeepNestingNeitherCrashesNorTakesMuchMemory) {
    for (const auto& c : kCases) {
        ChildResult result = run_in_child(c.make);
        EXPECT_EQ(result.outcome, c.expected) << c.name;
        if (kMemoryMeasured) {
            EXPECT_LE(result.peak_kib, kPeakLimitKib) << c.name;
        }
        // Printed for each case, even where the limit is not checked.
        std::printf("[ hostile ] %-36s peak %6.1f MiB\n", c.name, static_cast<double>(result.peak_kib) / 1024);
    }
}

}  // namespace
}  // namespace qbt::packs
