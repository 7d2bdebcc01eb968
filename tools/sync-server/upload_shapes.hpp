// The shapes of the three upload bodies, checked member by member (names,
// order, kinds) without judging the values themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "faults.hpp"

namespace qbt::sync_server {

// Nothing when `body` is a JSON text of the shape `endpoint` takes (walks,
// timings or notes); otherwise what is wrong, e.g. "walks[2].map is not an
// integer". Every other endpoint takes no upload.
std::optional<std::string> check_upload_shape(Endpoint endpoint, std::string_view body);

}  // namespace qbt::sync_server
