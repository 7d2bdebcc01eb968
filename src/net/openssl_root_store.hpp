// An OpenSSL certificate store holding exactly the certificates of a PEM
// list, made without decoding any of them. OpenSSL 3.0 takes about 0.2 ms
// to decode one certificate (its public key goes through the provider
// decoders), so decoding the 143 public roots costs about 27 ms, for every
// connection when libcurl is handed them as a blob. The store works as
// OpenSSL's hashed certificate folders do: each certificate is known by the
// hash of its subject name, worked out when the program is built; when a
// verification asks for a name, the certificates with that name's hash are
// decoded into the store, where they stay, and the store compares the names
// themselves. A handshake decodes only the root its chain ends at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/x509_vfy.h>

namespace qbt::net {

// The subject-name hash of each certificate of `pem`, in order, as OpenSSL
// gives it (X509_NAME_hash_ex: the first four bytes of the SHA-1 of the
// name's canonical form, the "<hash>.0" of certificate folders). Nothing
// when `pem` holds no certificate, a PEM block other than "CERTIFICATE", or
// a block that is not the base64 text of one certificate. Decodes them all:
// for the build step and for tests.
std::optional<std::vector<std::uint32_t>> subject_hashes(std::string_view pem);

// A new store (the caller holds its one reference) that trusts exactly the
// certificates of `pem` and nothing else, with the flags libcurl gives the
// stores it makes (trusted certificates first, partial chains).
// `hashes` is what subject_hashes(pem) gives; both must outlive the store.
// Nothing when `pem` holds no certificate, a PEM block other than
// "CERTIFICATE" or one without its end line, when the number of hashes
// differs from that of certificates, or when OpenSSL runs out of memory.
X509_STORE* make_root_store(std::string_view pem, std::span<const std::uint32_t> hashes);

}  // namespace qbt::net
