#include "url/idna.hpp"

#include "base/ascii.hpp"
#include "url/url_errors.hpp"
#include "url/uts46_to_ascii.hpp"
#include "url/uts46_updates.hpp"

namespace qbt::url {

qbt::Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string ascii;
    // ASCII domains never reach ICU, so "xn--" labels whose Punycode would not
    // decode or validate ("xn--a") pass as written.
    if (is_ascii(domain)) {
        ascii = ascii_lowercase(domain);
    } else {
        QBT_TRY_ASSIGN(ascii, uts46_to_ascii(apply_uts46_updates(domain)));
    }
    if (ascii.empty()) return messages::error(messages::empty_host);
    return ascii;
}

}  // namespace qbt::url
