/*
 * Writes a parsed URL back as text by joining its stored fields with their delimiters. Nothing is
 * encoded or checked here, so the fields must already hold their final form.
 */
#include "url/url.hpp"

#include "url/scheme.hpp"

namespace qbt::url {

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::pathname() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a username still needs the "@", giving ":pw@".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
        // Without "/." a path starting with an empty segment would read back
        // as "//" followed by a host.
        out += "/.";
    }
    out += pathname();
    // Testing for presence rather than content keeps the bare "?" of an empty query.
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace qbt::url
