// Reading back the data version that a generated .toc file records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qbt::packs {

// The version on the first line that, with Unicode white space trimmed from
// both ends, begins with "## X-Data-Version:"; lines split at line feeds, a
// carriage return before one dropped. The rest of that line, trimmed, must
// be an optional "+" or "-" and decimal digits fitting a signed 64-bit
// integer. Nothing when `toc` is not valid UTF-8, no line has the prefix, or
// the first one that has it holds anything else.
std::optional<std::int64_t> read_toc_version(std::string_view toc);

// read_toc_version() over text that arrives in pieces of any size, split
// anywhere (even inside a UTF-8 sequence). It keeps a few bytes of state
// whatever the length of the text or of its lines: where a line begins, what
// of the prefix and the number it has seen, and an unfinished UTF-8 sequence.
class TocVersionReader {
public:
    // Takes the next piece of the text.
    void add(std::string_view piece);

    // True once the answer is nothing whatever follows, so that the rest
    // need not be read.
    bool settled_on_nothing() const { return stage_ == Stage::nothing; }

    // The answer for all the pieces added so far as the whole text.
    std::optional<std::int64_t> result() const;

private:
    enum class Stage {
        line_start,  // white space at the start of a line
        prefix,      // matching the prefix
        other_line,  // a line without the prefix, up to its end
        value_start, // white space after the prefix
        sign,        // after "+" or "-"
        digits,
        value_end,   // white space after the digits
        found,       // the version is known; the rest need only be UTF-8
        nothing,
    };

    // Passes over what cannot change the answer, the rest of a line without
    // the prefix or all that follows the version, checking only that it is
    // UTF-8; returns where reading goes on (past the line feed that ends
    // such a line).
    std::size_t pass_over(std::string_view piece, std::size_t from);
    void take_byte(unsigned char byte);
    void take(char32_t cp);
    void take_digit(char32_t cp);
    // Ends the deciding line: the version stands if its digits do.
    void settle(bool complete);

    Stage stage_ = Stage::line_start;
    std::size_t matched_ = 0;  // bytes of the prefix seen
    bool negative_ = false;
    std::uint64_t magnitude_ = 0;
    std::int64_t version_ = 0;
    unsigned char pending_[4] = {};  // an unfinished UTF-8 sequence
    std::size_t pending_size_ = 0;
};

}  // namespace qbt::packs
