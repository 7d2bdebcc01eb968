// Domain-to-ASCII: turns an internationalized domain into the ASCII form that
// URLs carry, by Unicode's UTS #46 through ICU.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qbt::url {

// The ASCII form of `domain` (well-formed UTF-8). An all-ASCII domain is only
// lower-cased, "xn--" labels included: they are taken as written, not decoded
// and checked. Any other domain runs through UTS #46 ToASCII, non-transitional,
// with CheckBidi and CheckJoiners on and CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off; ICU's hyphen and length findings are ignored, as those
// options ask. Code points whose mapping changed in newer UTS #46 tables are
// mapped the newer way first (uts46_updates.hpp). Fails with "invalid
// international domain name" when ToASCII reports any other error, and with
// "empty host" when the result is empty. Forbidden code points are not checked
// here: the host parser does that next.
qbt::Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace qbt::url
