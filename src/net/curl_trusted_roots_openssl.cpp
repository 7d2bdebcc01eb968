// Where libcurl runs on OpenSSL, servers are checked against one store of
// the built-in roots for the whole run (net/openssl_root_store.hpp), put
// into each new connection's SSL_CTX by CURLOPT_SSL_CTX_FUNCTION. Given the
// roots as a blob instead, libcurl 7.88 has OpenSSL decode all of them again
// for every connection: its CA cache keeps only stores read from a CA file,
// never from a blob. HTTPS proxies still get the blob, because libcurl does
// not call that function for a proxy's connection.
#include <string>
#include <string_view>

#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>

#include "net/curl_trusted_roots.hpp"
#include "net/openssl_root_store.hpp"
#include "net/trusted_roots.hpp"
#include "net/trusted_roots_index.hpp"

namespace qbt::net {

namespace {

// Whether libcurl runs on the same OpenSSL as this program, so that the
// SSL_CTX it hands over is one this program's OpenSSL calls may work on.
bool curl_shares_our_openssl() {
#if OPENSSL_VERSION_MAJOR >= 3
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->ssl_version == nullptr) return false;
    return std::string_view(info->ssl_version) == std::string("OpenSSL/") + OpenSSL_version(OPENSSL_VERSION_STRING);
#else
    return false;
#endif
}

// The store of the built-in roots, made on first use and kept for the rest
// of the run; nothing when it cannot be made.
X509_STORE* builtin_root_store() {
    static X509_STORE* const store = make_root_store(trusted_roots_pem(), trusted_roots_subject_hashes());
    return store;
}

// Called for each new server connection once libcurl has made its SSL_CTX.
// The store libcurl made for it is replaced; having no CA file, folder or
// blob to load, libcurl later only sets its two verification flags on the
// store it finds there, which ours already has.
CURLcode use_root_store(CURL*, void* ssl_ctx, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

}  // namespace

bool trust_builtin_roots(CURL* handle) {
    static const bool shared = curl_shares_our_openssl();
    X509_STORE* store = shared ? builtin_root_store() : nullptr;
    bool servers = store != nullptr && curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, store) == CURLE_OK &&
                   curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, use_root_store) == CURLE_OK;
    if (servers) {
        // libcurl's own store cache would only hold our store and hand it
        // back; without it nothing but the function above picks the store.
        (void)curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    } else if (!give_roots_as_blob(handle, CURLOPT_CAINFO_BLOB)) {
        return false;
    }
    return give_roots_as_blob(handle, CURLOPT_PROXY_CAINFO_BLOB);
}

}  // namespace qbt::net
