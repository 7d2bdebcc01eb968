// sv-dump FILE          prints every global of FILE, one line each
// sv-dump --count FILE  prints "N globals, M values"
//
// The file is read as a SavedVariables file is (size limit, UTF-8 check) and
// parsed. Exit status: 0 parsed; 1 parse error, printed as "error: MESSAGE
// (at byte N)"; 2 unreadable or bad usage, with the reason on standard error.
#include <string>
#include <string_view>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "sv/dump.hpp"
#include "sv/parser.hpp"
#include "sv/saved_files.hpp"

namespace {

int usage() {
    qbt::platform::write_stderr("usage: sv-dump [--count] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qbt::platform::init_console();
    bool count = argc == 3 && std::string_view(argv[1]) == "--count";
    if (argc != 2 + (count ? 1 : 0)) return usage();
    const qbt::sv::Path path = argv[argc - 1];

    // Unreadable content (the file, its size or its encoding) and a parse
    // error are told apart by their exit status.
    qbt::Result<qbt::ByteBuffer> content = qbt::sv::read_saved_bytes(path);
    if (!content.ok()) {
        qbt::platform::write_stderr("sv-dump: " + qbt::platform::display(path) + ": " + content.error().one_line() +
                                    "\n");
        return 2;
    }
    const qbt::sv::SvParseResult parsed = qbt::sv::parse_saved_variables(std::move(*content));
    if (!parsed.ok()) {
        qbt::platform::write_stdout("error: " + parsed.error().display() + "\n");
        return 1;
    }
    const qbt::sv::SvGlobals& globals = parsed.globals();
    if (count) {
        qbt::platform::write_stdout(std::to_string(globals.size()) + " globals, " +
                                    std::to_string(qbt::sv::count_values(globals)) + " values\n");
    } else {
        qbt::platform::write_stdout(qbt::sv::dump_globals(globals));
    }
    return 0;
}
