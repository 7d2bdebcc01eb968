// libFuzzer target for the SavedVariables parser. Any input either parses or
// fails with an offset inside it; a parsed file's dump is itself a valid file
// that parses to the same dump.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sv/dump.hpp"
#include "sv/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    qbt::sv::SvParseResult first = qbt::sv::parse_saved_variables(input);
    if (!first.ok()) {
        if (first.error().offset > size) std::abort();
        return 0;
    }
    const std::string dump = qbt::sv::dump_globals(first.globals());
    qbt::sv::SvParseResult second = qbt::sv::parse_saved_variables(dump);
    if (!second.ok() || qbt::sv::dump_globals(second.globals()) != dump) std::abort();
    return 0;
}
