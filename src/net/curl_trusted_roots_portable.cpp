// The built-in roots as a PEM blob for every connection: what any TLS
// library behind libcurl accepts (Schannel among them).
#include "net/curl_trusted_roots.hpp"

namespace qbt::net {

bool trust_builtin_roots(CURL* handle) {
    return give_roots_as_blob(handle, CURLOPT_CAINFO_BLOB) && give_roots_as_blob(handle, CURLOPT_PROXY_CAINFO_BLOB);
}

}  // namespace qbt::net
