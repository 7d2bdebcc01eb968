// Wine's registry file, as Wine 8 writes it:
//
//   WINE REGISTRY Version 2
//   ;; All keys relative to REGISTRY\\Machine
//
//   #arch=win64
//
//   [Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft] 1797566232
//   #time=1dd8ea3dc7b3b4c
//   @="default"
//   "InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\_forever_\\"
//   "Expand"=str(2):"%ProgramFiles%\\WoW"
//   "Multi"=str(7):"one\0two\0three\0"
//   "NonAscii"="caf\xe9 \x2603 \xd834\xdd1e end"
//   "Dword"=dword:12345678
//   "Qword"=hex(b):01,00,00,00,00,00,00,00
//   "Bin"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\ [line feed]
//     17,18,19,1a
//
// A key line names the key relative to the hive, then the time it was last
// written; lines starting with "#" or ";" are options and comments; a key
// with the option "#link" is a symbolic link to another key. A string
// is written without its terminating NUL; a string value that does not end
// in one (an empty one, one of an odd number of bytes) is written as hex(1).
#include "platform/wine_registry_posix.hpp"

#include <string>

#include "base/ascii.hpp"

namespace qbt::platform {
namespace {

constexpr std::string_view kFirstLine = "WINE REGISTRY Version 2";

// The file's lines without their line feeds. A last line that no line feed
// ends was cut short (the file was being written, or was truncated): it
// does not count.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> next() {
        std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return line;
    }

private:
    std::string_view rest_;
};

// A reading position in one line.
class Cursor {
public:
    explicit Cursor(std::string_view line) : rest_(line) {}

    bool at_end() const { return rest_.empty(); }
    // The next byte, or 0 at the end of the line.
    char peek() const { return rest_.empty() ? '\0' : rest_.front(); }
    char take() {
        char c = rest_.front();
        rest_.remove_prefix(1);
        return c;
    }
    bool accept(char c) {
        if (rest_.empty() || rest_.front() != c) return false;
        rest_.remove_prefix(1);
        return true;
    }
    bool accept(std::string_view word) {
        if (!rest_.starts_with(word)) return false;
        rest_.remove_prefix(word.size());
        return true;
    }

private:
    std::string_view rest_;
};

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// number := digit{1,max_digits} in base 8 or 16 (hex digits of either case).
// Nothing when no digit is there; stops after `max_digits`.
std::optional<std::uint32_t> read_number(Cursor& in, int base, int max_digits) {
    std::uint32_t value = 0;
    int digits = 0;
    while (digits < max_digits && !in.at_end()) {
        int digit = base == 8 ? (is_octal_digit(in.peek()) ? in.peek() - '0' : -1) : hex_value(in.peek());
        if (digit < 0) break;
        in.take();
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

// The code unit of a one-letter escape, or nothing for a letter that Wine
// does not write after "\".
std::optional<char16_t> escaped_letter(char c) {
    switch (c) {
        case '\\': case '"': case '[': case ']': return static_cast<char16_t>(c);
        case 'a': return u'\a';
        case 'b': return u'\b';
        case 'e': return char16_t{0x1B};
        case 'f': return u'\f';
        case 'n': return u'\n';
        case 'r': return u'\r';
        case 't': return u'\t';
        case 'v': return u'\v';
        default: return std::nullopt;
    }
}

// text := { byte 0x20-0x7F other than "\" and close | escape } close
// escape := "\" ( letter | octal digit{1,3} | "x" hex digit{1,4} )
// Wine writes printable ASCII as it is and every other code unit escaped:
// C's letters for the usual controls, octal for the other ones below 0x20
// (three digits when a digit follows: "\0017"), "\x" and hex from 0x80 on
// (four digits when a hex digit follows: "\x00e9ab"). Key names escape
// "[" and "]", quoted text escapes '"'; either is read anywhere.
// Appends the code units up to the unescaped `close` and moves past it;
// false when the line ends first or holds a byte or escape Wine never writes.
bool read_text(Cursor& in, char close, std::u16string& out) {
    while (!in.at_end()) {
        char c = in.take();
        if (c == close) return true;
        if (c != '\\') {
            unsigned char byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte > 0x7F) return false;
            out.push_back(static_cast<char16_t>(c));
            continue;
        }
        if (in.at_end()) return false;
        std::optional<std::uint32_t> unit;
        if (is_octal_digit(in.peek())) {
            unit = read_number(in, 8, 3);
        } else if (in.accept('x')) {
            unit = read_number(in, 16, 4);
        } else if (auto letter = escaped_letter(in.take())) {
            unit = *letter;
        }
        if (!unit) return false;
        out.push_back(static_cast<char16_t>(*unit));
    }
    return false;
}

// Whether two names are equal when the case of ASCII letters is ignored.
bool same_name(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// key line := "[" text "]" [ " " digit{1,} ]    (after the opening "[")
// Whether the line is well formed and names `key`.
bool key_line_names(Cursor& in, std::u16string_view key) {
    std::u16string name;
    if (!read_text(in, ']', name)) return false;
    if (in.accept(' ')) {
        if (!is_ascii_digit(in.peek())) return false;
        while (is_ascii_digit(in.peek())) in.take();
    }
    return in.at_end() && same_name(name, key);
}

// name := "@" | '"' text '"'       followed by "="
// The value's name ("@" is the default value, named ""); nothing when malformed.
std::optional<std::u16string> read_value_name(Cursor& in) {
    std::u16string name;
    if (!in.accept('@') && !(in.accept('"') && read_text(in, '"', name))) return std::nullopt;
    if (!in.accept('=')) return std::nullopt;
    return name;
}

// byte := hex digit hex digit
std::optional<char> read_byte(Cursor& in) {
    int high = hex_value(in.peek());
    if (high < 0) return std::nullopt;
    in.take();
    int low = hex_value(in.peek());
    if (low < 0) return std::nullopt;
    in.take();
    return static_cast<char>(high * 16 + low);
}

// bytes := [ byte { "," [ "\" end of line, next line: " "{1,} ] byte } ]
// Wine breaks a long list after a comma and indents the next line by two
// spaces. Appends the bytes; false when malformed or cut short.
bool read_bytes(Cursor& in, Lines& lines, std::string& bytes) {
    if (in.at_end()) return true;
    for (;;) {
        auto byte = read_byte(in);
        if (!byte) return false;
        bytes.push_back(*byte);
        if (in.at_end()) return true;
        if (!in.accept(',')) return false;
        if (in.accept('\\')) {
            if (!in.at_end()) return false;
            auto next = lines.next();
            if (!next) return false;
            in = Cursor(*next);
            if (!in.accept(' ')) return false;
            while (in.accept(' ')) {}
        }
    }
}

// Raw bytes as the UTF-16 code units of RegistryValue (an odd last byte dropped).
std::u16string units_from_bytes(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return units;
}

// string data := '"' text '"' end of line
std::optional<RegistryValue> read_string(Cursor& in, std::uint32_t type) {
    RegistryValue value{type, {}};
    if (!in.accept('"') || !read_text(in, '"', value.data) || !in.at_end()) return std::nullopt;
    value.data.push_back(u'\0');
    return value;
}

// data := string data                          REG_SZ
//       | "str(2):" string data                REG_EXPAND_SZ
//       | "str(7):" string data                REG_MULTI_SZ
//       | "dword:" hex digit{8} end of line    REG_DWORD
//       | "hex:" bytes                         REG_BINARY
//       | "hex(" hex digit{1,8} "):" bytes     that type
std::optional<RegistryValue> read_data(Cursor& in, Lines& lines) {
    if (in.peek() == '"') return read_string(in, kRegSz);
    if (in.accept("str(2):")) return read_string(in, kRegExpandSz);
    if (in.accept("str(7):")) return read_string(in, kRegMultiSz);
    if (in.accept("dword:")) {
        std::string bytes(4, '\0');
        for (std::size_t i = 4; i-- > 0;) {  // most significant first; stored little-endian
            auto byte = read_byte(in);
            if (!byte) return std::nullopt;
            bytes[i] = *byte;
        }
        if (!in.at_end()) return std::nullopt;
        return RegistryValue{4, units_from_bytes(bytes)};
    }
    std::uint32_t type = 3;
    if (in.accept("hex(")) {
        auto number = read_number(in, 16, 8);
        if (!number || !in.accept("):")) return std::nullopt;
        type = *number;
    } else if (!in.accept("hex:")) {
        return std::nullopt;
    }
    std::string bytes;
    if (!read_bytes(in, lines, bytes)) return std::nullopt;
    return RegistryValue{type, units_from_bytes(bytes)};
}

}  // namespace

std::optional<RegistryValue> find_wine_registry_value(std::string_view file_text, std::u16string_view key,
                                                      std::u16string_view value_name) {
    Lines lines(file_text);
    if (lines.next() != kFirstLine) return std::nullopt;
    bool in_key = false;  // whether the last key line was well formed and named `key`
    while (auto line = lines.next()) {
        Cursor in(*line);
        if (in.accept('[')) {
            in_key = key_line_names(in, key);
        } else if (*line == "#link") {
            // The key stands for another one, whose values Windows shows in
            // its place; the values here only say which one.
            in_key = false;
        } else if (in_key && (in.peek() == '"' || in.peek() == '@')) {
            // A value whose name cannot be read is some other value.
            auto name = read_value_name(in);
            if (name && same_name(*name, value_name)) return read_data(in, lines);
        }
        // Anything else (options, comments, blank lines, the continuation
        // lines of hex data, which start with spaces) holds no value.
    }
    return std::nullopt;
}

}  // namespace qbt::platform
