#include "url/uts46_to_ascii.hpp"

#include <unicode/uidna.h>

#include <memory>

#include "base/ascii.hpp"
#include "url/url_errors.hpp"

namespace qbt::url {
namespace {

// ICU reports these whatever its options; CheckHyphens and VerifyDnsLength
// being off means none of them may fail a domain.
constexpr std::uint32_t ignored_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The one converter, opened on first use; nullptr if ICU cannot provide it.
// A UIDNA object is immutable after opening and safe to share.
const UIDNA* converter() {
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        if (U_FAILURE(status)) opened = nullptr;
        return std::unique_ptr<UIDNA, IdnaCloser>(opened);
    }();
    return idna.get();
}

}  // namespace

qbt::Result<std::string> uts46_to_ascii(std::string_view domain) {
    const UIDNA* idna = converter();
    if (idna == nullptr) return messages::error(messages::invalid_idn);
    // ICU counts in int32_t, and the output buffer below is twice the input.
    if (domain.size() > 0x3FFFFFF0) return messages::error(messages::invalid_idn);

    // Punycode rarely more than doubles a label; retry once with ICU's figure
    // when it does.
    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = uidna_nameToASCII_UTF8(
            idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
            static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0)
            return messages::error(messages::invalid_idn);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return messages::error(messages::invalid_idn);
}

bool uts46_is_exact() { return true; }

}  // namespace qbt::url
