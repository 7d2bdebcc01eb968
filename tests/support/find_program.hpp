// Finding a program the tests run (an interpreter, a system tool) the way a
// shell would: in the folders of this process's PATH.
#pragma once

#include <filesystem>
#include <string_view>

namespace qbt::testing {

// The first executable file called `name` in the absolute folders of this
// process's PATH; empty when there is none.
std::filesystem::path find_on_path(std::string_view name);

}  // namespace qbt::testing
