// The store of the built-in roots that the client hands OpenSSL: it holds
// exactly the certificates of the list, decodes each only when asked for
// it, and vouches for what they sign and nothing else. This test program
// links the public roots plus the build's test CA.
#include "net/openssl_root_store.hpp"
#include "net/trusted_roots_index.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include "net/trusted_roots.hpp"
#include "support/sync_server.hpp"
#include "support/temp_dir.hpp"

namespace qbt::net {
namespace {

struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct CertsFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Certs = std::unique_ptr<STACK_OF(X509), CertsFree>;

// Every certificate of `pem`, as OpenSSL's own PEM reader sees them.
std::vector<Cert> read_certs(std::string_view pem) {
    std::vector<Cert> out;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) out.emplace_back(cert);
    BIO_free(bio);
    return out;
}

std::string one_line(const X509_NAME* name) {
    char text[256];
    X509_NAME_oneline(name, text, sizeof text);
    return text;
}

// The certificates of `store` under `name`, asked for as a verification does.
Certs certs_named(X509_STORE* store, const X509_NAME* name) {
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store, nullptr, nullptr), 1);
    return Certs(X509_STORE_CTX_get1_certs(ctx.get(), name));
}

// X509_verify_cert's verdict on `cert` against `store`: X509_V_OK or why not.
int verify(X509_STORE* store, X509* cert) {
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store, cert, nullptr), 1);
    X509_verify_cert(ctx.get());
    return X509_STORE_CTX_get_error(ctx.get());
}

// A store of `pem` with the hashes subject_hashes gives for it.
struct RootList {
    std::string pem;
    std::vector<std::uint32_t> hashes;
};
Store store_of(const RootList& list) { return Store(make_root_store(list.pem, list.hashes)); }
RootList root_list(std::string pem) {
    auto hashes = subject_hashes(pem);
    EXPECT_TRUE(hashes);
    return {std::move(pem), hashes.value_or(std::vector<std::uint32_t>{})};
}

std::size_t stored_objects(X509_STORE* store) {
    return static_cast<std::size_t>(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)));
}

// The index made at build time is the hash OpenSSL gives each certificate
// of the list, as its own PEM reader finds them.
TEST(OpensslRootStoreTest, BuildTimeIndexHashesEachListedCertificate) {
    std::vector<Cert> listed = read_certs(trusted_roots_pem());
    std::span<const std::uint32_t> index = trusted_roots_subject_hashes();
    ASSERT_GT(listed.size(), 100u);
    ASSERT_EQ(index.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        unsigned long expected = X509_NAME_hash_ex(X509_get_subject_name(listed[i].get()), nullptr, nullptr, nullptr);
        EXPECT_EQ(index[i], expected) << one_line(X509_get_subject_name(listed[i].get()));
    }
}

TEST(OpensslRootStoreTest, HoldsExactlyTheListedCertificatesDecodedWhenAskedFor) {
    Store store(make_root_store(trusted_roots_pem(), trusted_roots_subject_hashes()));
    ASSERT_TRUE(store);
    std::vector<Cert> listed = read_certs(trusted_roots_pem());
    ASSERT_GT(listed.size(), 100u);
    EXPECT_EQ(stored_objects(store.get()), 0u) << "nothing is decoded before it is asked for";

    // How many listed certificates have a name asked for so far: a few
    // roots share their name with another.
    std::vector<bool> named(listed.size(), false);
    auto decoded_by = [&](const X509_NAME* name) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            named[i] = named[i] || X509_NAME_cmp(X509_get_subject_name(listed[i].get()), name) == 0;
            count += named[i] ? 1 : 0;
        }
        return count;
    };
    for (const Cert& cert : listed) {
        Certs found = certs_named(store.get(), X509_get_subject_name(cert.get()));
        bool present = false;
        for (int i = 0; found && i < sk_X509_num(found.get()); ++i)
            present = present || X509_cmp(sk_X509_value(found.get(), i), cert.get()) == 0;
        EXPECT_TRUE(present) << one_line(X509_get_subject_name(cert.get()));
        // Asking decodes the certificates of that one name, no others.
        EXPECT_EQ(stored_objects(store.get()), decoded_by(X509_get_subject_name(cert.get())));
    }
    Certs all(X509_STORE_get1_all_certs(store.get()));
    ASSERT_TRUE(all);
    EXPECT_EQ(static_cast<std::size_t>(sk_X509_num(all.get())), listed.size());

    // The test server's own name (CN=localhost) is no root's.
    std::vector<Cert> server = read_certs(qbt::testing::read_file(qbt::testing::test_ca_dir() / "server.pem"));
    ASSERT_EQ(server.size(), 1u);
    Certs none = certs_named(store.get(), X509_get_subject_name(server[0].get()));
    EXPECT_TRUE(!none || sk_X509_num(none.get()) == 0);
}

TEST(OpensslRootStoreTest, VouchesForWhatTheListSignsAndNothingElse) {
    std::string ca = qbt::testing::read_file(qbt::testing::test_ca_dir() / "ca.pem");
    std::string_view with_test_ca = trusted_roots_pem();
    ASSERT_TRUE(with_test_ca.ends_with(ca));
    std::string_view public_only = with_test_ca.substr(0, with_test_ca.size() - ca.size());
    std::vector<Cert> server = read_certs(qbt::testing::read_file(qbt::testing::test_ca_dir() / "server.pem"));
    ASSERT_EQ(server.size(), 1u);

    Store trusting(make_root_store(with_test_ca, trusted_roots_subject_hashes()));
    RootList public_list = root_list(std::string(public_only));
    Store public_roots = store_of(public_list);
    ASSERT_TRUE(trusting && public_roots);
    EXPECT_EQ(verify(trusting.get(), server[0].get()), X509_V_OK);
    EXPECT_EQ(verify(public_roots.get(), server[0].get()), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    // Asked again, with the test CA now decoded in the store.
    EXPECT_EQ(verify(trusting.get(), server[0].get()), X509_V_OK);
}

// A list whose blocks are not all readable certificates has no index, so
// that the build stops; one that is not certificate blocks only, or does
// not match its hashes, gives no store, so that the client falls back to
// handing libcurl the list as it is.
TEST(OpensslRootStoreTest, IndexesOnlyListsOfReadableCertificates) {
    std::string ca = qbt::testing::read_file(qbt::testing::test_ca_dir() / "ca.pem");
    std::string key = qbt::testing::read_file(qbt::testing::test_ca_dir() / "ca.key");
    // The test CA's DER without its last byte, as base64.
    std::vector<Cert> ca_cert = read_certs(ca);
    ASSERT_EQ(ca_cert.size(), 1u);
    unsigned char* der = nullptr;
    int der_size = i2d_X509(ca_cert[0].get(), &der);
    ASSERT_GT(der_size, 1);
    std::string base64(static_cast<std::size_t>(der_size) * 2, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der, der_size - 1);
    OPENSSL_free(der);
    base64.resize(static_cast<std::size_t>(written));
    std::string crlf = ca;
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.replace(at, 1, "\r\n");
    auto block = [](const std::string& kind, const std::string& text) {
        return "-----BEGIN " + kind + "-----\n" + text + "\n-----END " + kind + "-----\n";
    };

    struct Case {
        const char* name;
        std::string pem;
        std::size_t certificates;  // 0: no index
    };
    const Case cases[] = {
        {"the test CA", ca, 1},
        {"the test CA with CR LF line ends", crlf, 1},
        {"the test CA twice", ca + ca, 2},
        {"empty", "", 0},
        {"text without a block", "not a certificate\n", 0},
        {"a private key after a certificate", ca + key, 0},
        {"a trusted certificate block", block("TRUSTED CERTIFICATE", base64), 0},
        {"no end line", ca.substr(0, ca.find("-----END")), 0},
        {"not base64", block("CERTIFICATE", "@@@@"), 0},
        {"a certificate one byte short", block("CERTIFICATE", base64), 0},
        {"base64 of no certificate", block("CERTIFICATE", "AAAA"), 0},
    };
    for (const Case& c : cases) {
        auto hashes = subject_hashes(c.pem);
        EXPECT_EQ(hashes ? hashes->size() : 0u, c.certificates) << c.name;
        if (!hashes) continue;
        Store store(make_root_store(c.pem, *hashes));
        ASSERT_TRUE(store) << c.name;
        std::vector<Cert> listed = read_certs(c.pem);
        ASSERT_FALSE(listed.empty()) << c.name;
        Certs found = certs_named(store.get(), X509_get_subject_name(listed[0].get()));
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(X509_cmp(sk_X509_value(found.get(), 0), listed[0].get()), 0) << c.name;
    }

    // Hashes that do not go with the list.
    auto one = subject_hashes(ca);
    ASSERT_TRUE(one);
    EXPECT_FALSE(Store(make_root_store(ca + ca, *one)));
    EXPECT_FALSE(Store(make_root_store(ca, {})));
    EXPECT_FALSE(Store(make_root_store(ca + key, *one)));
}

}  // namespace
}  // namespace qbt::net
