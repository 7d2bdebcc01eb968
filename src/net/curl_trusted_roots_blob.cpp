#include "net/curl_trusted_roots.hpp"
#include "net/trusted_roots.hpp"

namespace qbt::net {

bool give_roots_as_blob(CURL* handle, CURLoption option) {
    // The text lives as long as the program, so libcurl may keep pointing
    // at it instead of copying it.
    std::string_view roots = trusted_roots_pem();
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    return curl_easy_setopt(handle, option, &blob) == CURLE_OK;
}

}  // namespace qbt::net
