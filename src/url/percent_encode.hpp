// Percent-encoding by the URL Standard's encode sets, and percent-decoding.
#pragma once

#include <string>
#include <string_view>

namespace qbt::url {

// The encode sets, each a superset of the one before it except that the query
// and fragment sets branch off separately from the C0 control set.
enum class EncodeSet {
    c0_control,     // C0 controls and every byte above 0x7E
    fragment,       // c0_control and space " < > `
    query,          // c0_control and space " # < >
    special_query,  // query and '
    path,           // query and ? ^ ` { }
    userinfo,       // path and / : ; = @ [ \ ] |
};

// Whether `byte`, one byte of UTF-8 text, is written as "%XX" in `set`. Bytes
// of multi-byte sequences (0x80 and above) always are, which makes encoding
// byte by byte the same as encoding each code point's UTF-8 form.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `text` to `out`, each byte in `set` as "%" and two upper-case hex
// digits, every other byte unchanged.
void percent_encode_append(std::string& out, std::string_view text, EncodeSet set);

// `text` with every "%" followed by two hex digits replaced by the byte they
// name; any other "%" stays as it is. The result need not be UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace qbt::url
