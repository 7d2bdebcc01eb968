#include "net/openssl_root_store.hpp"

#include <memory>
#include <mutex>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace qbt::net {

namespace {

constexpr std::string_view kAnyBegin = "-----BEGIN ";
constexpr std::string_view kCertBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kCertEnd = "-----END CERTIFICATE-----";

struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct DecoderDeleter {
    void operator()(EVP_ENCODE_CTX* ctx) const { EVP_ENCODE_CTX_free(ctx); }
};
using Cert = std::unique_ptr<X509, CertDeleter>;

// The base64 text of every certificate block of `pem`, in order; nothing
// when a block is of another kind or has no end line, or there is none.
std::optional<std::vector<std::string_view>> certificate_texts(std::string_view pem) {
    std::vector<std::string_view> texts;
    for (std::size_t at = pem.find(kAnyBegin); at != std::string_view::npos; at = pem.find(kAnyBegin, at)) {
        if (pem.substr(at, kCertBegin.size()) != kCertBegin) return std::nullopt;
        std::size_t text = at + kCertBegin.size();
        std::size_t stop = pem.find(kCertEnd, text);
        if (stop == std::string_view::npos) return std::nullopt;
        texts.push_back(pem.substr(text, stop - text));
        at = stop + kCertEnd.size();
    }
    if (texts.empty()) return std::nullopt;
    return texts;
}

// The certificate whose base64 text (line breaks allowed) is `text`, or
// nothing when it is not exactly one certificate.
Cert decode_certificate(std::string_view text) {
    std::unique_ptr<EVP_ENCODE_CTX, DecoderDeleter> decoder(EVP_ENCODE_CTX_new());
    if (!decoder || text.size() > (1u << 20)) return nullptr;
    std::string der(text.size() + 4, '\0');  // base64 never grows when decoded
    auto* to = reinterpret_cast<unsigned char*>(der.data());
    int written = 0, last = 0;
    EVP_DecodeInit(decoder.get());
    if (EVP_DecodeUpdate(decoder.get(), to, &written, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(decoder.get(), to + written, &last) < 0)
        return nullptr;
    const auto* from = reinterpret_cast<const unsigned char*>(der.data());
    long size = written + last;
    Cert cert(d2i_X509(nullptr, &from, size));
    if (cert && from != reinterpret_cast<const unsigned char*>(der.data()) + size) return nullptr;
    return cert;
}

std::optional<std::uint32_t> subject_hash(const X509_NAME* name) {
    int ok = 0;
    unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    if (ok != 1) return std::nullopt;
    return static_cast<std::uint32_t>(hash);
}

// What the store's lookup works on; freed with the store.
struct RootIndex {
    std::vector<std::string_view> texts;
    std::span<const std::uint32_t> hashes;
    std::vector<bool> in_store;
    std::mutex mutex;  // verifications may run on several threads
};

// The store's lookup: asked for a subject name the store does not hold yet,
// it decodes the listed certificates with that name's hash into the store,
// then hands back one with that very name, as OpenSSL's own lookups do.
int look_up_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
    if (type != X509_LU_X509) return 0;
    auto* index = static_cast<RootIndex*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    std::optional<std::uint32_t> hash = subject_hash(name);
    if (index == nullptr || store == nullptr || !hash) return 0;
    {
        std::lock_guard lock(index->mutex);
        for (std::size_t i = 0; i < index->texts.size(); ++i) {
            if (index->hashes[i] != *hash || index->in_store[i]) continue;
            Cert cert = decode_certificate(index->texts[i]);
            if (cert && X509_STORE_add_cert(store, cert.get()) == 1) index->in_store[i] = true;
        }
    }
    if (X509_STORE_lock(store) != 1) return 0;
    // The caller takes a reference to what it gets back, so the one that
    // X509_OBJECT_set1_X509 adds goes again at once: the store keeps the
    // certificate alive.
    int handed = 0;
    if (X509_OBJECT* held = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name)) {
        X509* cert = X509_OBJECT_get0_X509(held);
        handed = X509_OBJECT_set1_X509(ret, cert);
        if (handed == 1) X509_free(cert);
    }
    X509_STORE_unlock(store);
    return handed;
}

void free_index(X509_LOOKUP* lookup) { delete static_cast<RootIndex*>(X509_LOOKUP_get_method_data(lookup)); }

// The lookup method, made once and kept for the run.
X509_LOOKUP_METHOD* root_lookup_method() {
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("qbt built-in roots");
        if (m != nullptr && X509_LOOKUP_meth_set_get_by_subject(m, look_up_subject) == 1 &&
            X509_LOOKUP_meth_set_free(m, free_index) == 1)
            return m;
        X509_LOOKUP_meth_free(m);
        return static_cast<X509_LOOKUP_METHOD*>(nullptr);
    }();
    return method;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> subject_hashes(std::string_view pem) {
    auto texts = certificate_texts(pem);
    if (!texts) return std::nullopt;
    std::vector<std::uint32_t> hashes;
    for (std::string_view text : *texts) {
        Cert cert = decode_certificate(text);
        if (!cert) return std::nullopt;
        auto hash = subject_hash(X509_get_subject_name(cert.get()));
        if (!hash) return std::nullopt;
        hashes.push_back(*hash);
    }
    return hashes;
}

X509_STORE* make_root_store(std::string_view pem, std::span<const std::uint32_t> hashes) {
    X509_LOOKUP_METHOD* method = root_lookup_method();
    auto texts = certificate_texts(pem);
    if (method == nullptr || !texts || texts->size() != hashes.size()) return nullptr;
    auto index = std::make_unique<RootIndex>();
    index->in_store.assign(texts->size(), false);
    index->texts = std::move(*texts);
    index->hashes = hashes;
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    if (!store) return nullptr;
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), method);
    if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, index.get()) != 1) return nullptr;
    (void)index.release();  // the lookup frees it with the store
    if (X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) != 1) return nullptr;
    return store.release();
}

}  // namespace qbt::net
