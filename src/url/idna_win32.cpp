// domain_to_ascii() on Windows. The program carries no ICU of its own there:
// it uses the one Windows 10 (1903 and later) ships as icu.dll, found while
// it runs, with the options of the Linux build. A Windows without icu.dll
// falls back to the system's IdnToAscii, which follows IDNA2008 with
// Windows' own mapping and limits a name to 255 characters.
#include "url/uts46_to_ascii.hpp"

#include <cstdint>
#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "platform/system_library.hpp"
#include "url/url_errors.hpp"

namespace qbt::url {
namespace {

// The parts of ICU's C interface (unicode/uidna.h, unicode/utypes.h) used
// here; icu.dll exports them under these plain names.
struct UIDNA;
using UErrorCode = int;
constexpr UErrorCode U_ZERO_ERROR = 0;
constexpr UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
bool failed(UErrorCode status) { return status > U_ZERO_ERROR; }

struct UIDNAInfo {
    std::int16_t size = sizeof(UIDNAInfo);
    std::int8_t is_transitional_different = 0;
    std::int8_t reserved_b3 = 0;
    std::uint32_t errors = 0;
    std::int32_t reserved_i2 = 0;
    std::int32_t reserved_i3 = 0;
};

constexpr std::uint32_t UIDNA_CHECK_BIDI = 4;
constexpr std::uint32_t UIDNA_CHECK_CONTEXTJ = 8;
constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_ASCII = 0x10;

// ICU reports these whatever its options; CheckHyphens and VerifyDnsLength
// being off means none of them may fail a domain: empty label, label too
// long, domain name too long, leading hyphen, trailing hyphen, hyphens at 3
// and 4.
constexpr std::uint32_t ignored_errors = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20;

using OpenUts46 = UIDNA* (*)(std::uint32_t options, UErrorCode* status);
using NameToAscii = std::int32_t (*)(const UIDNA* idna, const char* name, std::int32_t length, char* dest,
                                     std::int32_t capacity, UIDNAInfo* info, UErrorCode* status);
// IdnToAscii of normaliz.dll (winnls.h).
using IdnToAscii = int (*)(unsigned long flags, const wchar_t* unicode, int unicode_length, wchar_t* ascii,
                           int ascii_length);

template <class F>
F find(const char* library, const char* name) {
    return reinterpret_cast<F>(platform::system_function(library, name));
}

// ICU's converter with its conversion function; both null when the system
// has no icu.dll. Opened on first use and kept for the life of the process:
// a UIDNA object is immutable after opening and safe to share.
struct IcuConverter {
    const UIDNA* idna = nullptr;
    NameToAscii to_ascii = nullptr;
};

const IcuConverter& icu_converter() {
    static const IcuConverter converter = [] {
        IcuConverter found;
        auto open = find<OpenUts46>("icu.dll", "uidna_openUTS46");
        auto to_ascii = find<NameToAscii>("icu.dll", "uidna_nameToASCII_UTF8");
        if (open == nullptr || to_ascii == nullptr) return found;
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        if (failed(status) || idna == nullptr) return found;
        found.idna = idna;
        found.to_ascii = to_ascii;
        return found;
    }();
    return converter;
}

qbt::Result<std::string> icu_to_ascii(const IcuConverter& icu, std::string_view domain) {
    // ICU counts in int32_t, and the output buffer below is twice the input.
    if (domain.size() > 0x3FFFFFF0) return messages::error(messages::invalid_idn);

    // Punycode rarely more than doubles a label; retry once with ICU's figure
    // when it does.
    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info;
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t length = icu.to_ascii(icu.idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                           out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (failed(status) || (info.errors & ~ignored_errors) != 0) return messages::error(messages::invalid_idn);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return messages::error(messages::invalid_idn);
}

qbt::Result<std::string> windows_to_ascii(std::string_view domain) {
    auto convert = find<IdnToAscii>("normaliz.dll", "IdnToAscii");
    if (convert == nullptr) return messages::error(messages::invalid_idn);
    std::wstring wide;
    for (std::size_t pos = 0; pos < domain.size();) {
        char32_t cp = utf8::decode_next(domain, pos);
        if (cp < 0x10000) {
            wide += static_cast<wchar_t>(cp);
        } else {
            wide += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    if (wide.size() > 0x3FFFFFF0) return messages::error(messages::invalid_idn);
    int length = convert(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (length <= 0) return messages::error(messages::invalid_idn);
    std::wstring ascii(static_cast<std::size_t>(length), L'\0');
    length = convert(0, wide.data(), static_cast<int>(wide.size()), ascii.data(), length);
    if (length <= 0) return messages::error(messages::invalid_idn);
    std::string out;
    for (int i = 0; i < length; ++i) {
        if (ascii[static_cast<std::size_t>(i)] >= 0x80) return messages::error(messages::invalid_idn);
        out += static_cast<char>(ascii[static_cast<std::size_t>(i)]);
    }
    return out;
}

}  // namespace

qbt::Result<std::string> uts46_to_ascii(std::string_view domain) {
    const IcuConverter& icu = icu_converter();
    if (icu.idna != nullptr) return icu_to_ascii(icu, domain);
    return windows_to_ascii(domain);
}

bool uts46_is_exact() { return icu_converter().idna != nullptr; }


}  // namespace qbt::url
