// How the HTTPS client hands the built-in roots (trusted_roots_pem()) to
// libcurl. The portable way is a PEM blob, which the TLS library parses
// again for every new connection; a build for a TLS library that can share
// one parsed store across connections does that instead. CMake picks the
// file that defines trust_builtin_roots: curl_trusted_roots_openssl.cpp
// where libcurl runs on OpenSSL, curl_trusted_roots_portable.cpp elsewhere.
#pragma once

#include <curl/curl.h>

namespace qbt::net {

// Makes `handle` trust exactly the built-in roots, for servers and HTTPS
// proxies alike. The caller has already cleared libcurl's CA file and
// folder (CURLOPT_CAINFO, CURLOPT_CAPATH and their proxy forms). False when
// libcurl refuses a setting.
bool trust_builtin_roots(CURL* handle);

// Hands the built-in roots to `handle` as a PEM blob under `option`
// (CURLOPT_CAINFO_BLOB or CURLOPT_PROXY_CAINFO_BLOB), without a copy; false
// when libcurl refuses it.
bool give_roots_as_blob(CURL* handle, CURLoption option);

}  // namespace qbt::net
