/*
 * Searches a response's headers linearly, in stored order.
 */
#include "net/http_message.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace qbt::net {

std::optional<std::string_view> Response::header(std::string_view name) const {
    // `h` must stay a reference, because the returned view points into `headers`.
    for (const auto& h : headers)
        if (equals_ignoring_case(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

}  // namespace qbt::net
