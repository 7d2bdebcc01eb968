/*
 * Reads the command line into a ServerOptions and holds the usage text. parse_server_options()
 * sets the defaults first, then walks the words in order, taking the following word as the value
 * of every option but the help ones. Settings of the server itself are stored here; fault options
 * go to FaultTable::apply(), which checks their values. The first error ends the parse.
 */
#include "server_options.hpp"

#include <charconv>

namespace qbt::sync_server {

namespace {

// The options with a value that are not faults. Each needs its own branch in
// parse_server_options(): a name without one would reach FaultTable::apply() and be stored as a
// trickle time.
constexpr std::string_view valued_options[] = {"--port", "--cert", "--key", "--pack", "--data", "--log", "--location"};

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run. The text repeats the
// default paths set in parse_server_options() and the 64 MiB limit of max_etag_size; change them
// together.
std::string_view usage_text() {
    return "Usage: qbt-sync-server [options]\n"
           "A sync server on 127.0.0.1 for tests and the demo. Prints the port it\n"
           "listens on as the first line of standard output; stops on SIGTERM.\n"
           "Its paths /v1/... may also be reached under a base path (/base/v1/...).\n"
           "\n"
           "  --port N            port to listen on; 0 (default) picks a free one\n"
           "  --cert FILE         server certificate chain (PEM); the build's\n"
           "                      test-ca/server.pem by default\n"
           "  --key FILE          its private key (PEM); test-ca/server.key\n"
           "  --pack FILE         served at GET /v1/packs/Quorbit_Shared\n"
           "  --data DIR          accepted uploads go to DIR/<endpoint>.jsonl\n"
           "  --log FILE          one record per request: request line and headers\n"
           "  --location URL      Location header of scripted 3xx answers\n"
           "\n"
           "Faults, each as [ENDPOINT[#N]=]VALUE; ENDPOINT is packs, walks, timings\n"
           "or notes, all of them when left out:\n"
           "  --status CODE       answer CODE instead of serving the request\n"
           "  --stall-head SECS   wait before sending the answer's head\n"
           "  --stall-body SECS   send half the body, wait, send the rest\n"
           "  --trickle SECS      send the body in ten pieces, SECS apart\n"
           "  --drop head|body    close the connection before the head, or\n"
           "                      after the head and half the body\n"
           "  --etag-size BYTES   pad the pack's ETag value with x to BYTES bytes\n"
           "                      (quotes included; packs only, up to 64 MiB)\n"
           "  --endless-body on|off\n"
           "                      after the head, which then has no length, send x\n"
           "                      without end until the client closes (an upload\n"
           "                      is still stored first)\n"
           "With #N a fault hits only the Nth request to ENDPOINT, counting from 1\n"
           "every request to it however it is answered; for that request it takes\n"
           "the place of what the same option sets for the whole endpoint. Options\n"
           "may be repeated, e.g. --status walks#2=503 --status walks#4=422.\n";
}

Result<ServerOptions> parse_server_options(const std::vector<std::string_view>& args,
                                           const std::filesystem::path& default_cert_dir) {
    ServerOptions options;
    options.cert = default_cert_dir / "server.pem";
    options.key = default_cert_dir / "server.key";
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view option = args[i];
        if (option == "-h" || option == "--help") {
            // Parsing goes on after this, so a bad option later on the line is still reported
            // instead of the help.
            options.help = true;
            continue;
        }
        bool known = FaultTable::is_fault_option(option);
        for (auto o : valued_options) known = known || o == option;
        if (!known) return Error("unknown option " + std::string(option));
        // i is the option's own position here, so this test keeps the ++i below within the
        // arguments.
        if (i + 1 == args.size()) return Error("missing value for " + std::string(option));
        // The next word is taken whatever it looks like: "--log --port" logs to a file named
        // "--port". Stepping i here keeps the loop from reading the value as an option.
        std::string_view value = args[++i];
        if (option == "--port") {
            int port = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            // Comparing `end` with the end of the text refuses "80x", which from_chars alone would
            // read as 80. An empty value fails through ec.
            if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
                return Error("invalid port \"" + std::string(value) + "\"");
            // A repeated option replaces the earlier value, unlike fault options, which gather in
            // the table.
            options.port = port;
        } else if (option == "--cert") {
            options.cert = value;
        } else if (option == "--key") {
            options.key = value;
        } else if (option == "--pack") {
            options.pack = value;
        } else if (option == "--data") {
            options.data_dir = value;
        } else if (option == "--log") {
            options.log = value;
        } else if (option == "--location") {
            options.location = value;
        } else {
            // Only fault options get this far, because unknown names were refused above.
            QBT_TRY(options.faults.apply(option, value));
        }
    }
    return options;
}

}  // namespace qbt::sync_server
