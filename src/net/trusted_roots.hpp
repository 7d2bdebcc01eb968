// The root certificates the HTTPS client trusts: nothing else is ever
// consulted. Which list this is gets decided when a program is linked, by
// linking exactly one of qbt_roots_builtin (the public roots) or
// qbt_roots_testca (the public roots plus the build's test CA).
#pragma once

#include <string_view>

namespace qbt::net {

// The PEM text of every trusted root certificate; fixed at build time.
std::string_view trusted_roots_pem();

}  // namespace qbt::net
