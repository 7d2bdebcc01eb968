// The subject-name hash of each certificate of trusted_roots_pem(), in
// order, as subject_hashes() gives it (net/openssl_root_store.hpp). Worked
// out when the program is built, by index_roots from the very list the
// program embeds, and linked with it in builds on OpenSSL.
#pragma once

#include <cstdint>
#include <span>

namespace qbt::net {

std::span<const std::uint32_t> trusted_roots_subject_hashes();

}  // namespace qbt::net
