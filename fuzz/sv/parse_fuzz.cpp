// libFuzzer target for the SavedVariables parser. Any input either parses or
// fails with an offset inside it; a parsed file's dump is itself a valid file
// that parses to the same dump. The reader takes shortcuts that depend on
// where a token lies and on who owns the bytes, so the input must also read
// alike when handed over in its own buffer (the tree then reuses it) and,
// followed by blanks, which move every token away from the end of the input.
// Read as a file's content, with the UTF-8 check made in the parse, it must
// give what checking the whole input first gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "base/byte_buffer.hpp"
#include "sv/dump.hpp"
#include "sv/parser.hpp"

namespace {

// The dump of a successful parse, or the error's display form.
std::string text_of(const qbt::sv::SvParseResult& r) {
    return r.ok() ? qbt::sv::dump_globals(r.globals()) : "error: " + r.error().display();
}

qbt::ByteBuffer owned(std::string_view input) {
    qbt::ByteBuffer bytes(input.size());
    if (!input.empty()) std::memcpy(bytes.data(), input.data(), input.size());
    bytes.set_size(input.size());
    return bytes;
}

qbt::sv::SvParseResult parse_owned(std::string_view input) { return qbt::sv::parse_saved_variables(owned(input)); }

// What the reader of a file's content reports: the UTF-8 message or the
// parse result.
std::string content_outcome(std::string_view input) {
    qbt::sv::SvParseResult r = qbt::sv::parse_saved_content(owned(input));
    return !r.ok() && r.error().bad_encoding ? "utf-8: " + r.error().message : text_of(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    qbt::sv::SvParseResult first = qbt::sv::parse_saved_variables(input);
    const std::string text = text_of(first);
    if (text_of(parse_owned(input)) != text) std::abort();
    const std::optional<qbt::utf8::Invalid> bad = qbt::utf8::validate(input);
    if (content_outcome(input) != (bad ? "utf-8: " + bad->message() : text)) std::abort();

    // Blanks after the input change no result, except an error at its end.
    // There are more of them than any shortcut reads ahead.
    if (first.ok() || first.error().offset < size) {
        const std::string padded = std::string(input) + std::string(40, ' ');
        if (text_of(qbt::sv::parse_saved_variables(padded)) != text) std::abort();
    }

    if (!first.ok()) {
        if (first.error().offset > size) std::abort();
        return 0;
    }
    const std::string dump = qbt::sv::dump_globals(first.globals());
    qbt::sv::SvParseResult second = qbt::sv::parse_saved_variables(dump);
    if (!second.ok() || qbt::sv::dump_globals(second.globals()) != dump) std::abort();
    return 0;
}
