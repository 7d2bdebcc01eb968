/*
 * Builds error chains and renders them as text. Wrapping puts the old message in front of the
 * causes, while caused_by() adds at the back, so the list runs from outermost to innermost. Both
 * renderers walk it in that order without changing it.
 */
#include "base/error.hpp"

#include <string_view>

namespace qbt {

Error Error::wrap(std::string context) const& {
    // The copy is a temporary, so this call picks the && overload; calling wrap() on *this
    // directly would recurse without end.
    return Error(*this).wrap(std::move(context));
}

Error Error::wrap(std::string context) && {
    std::vector<std::string> causes;
    causes.reserve(causes_.size() + 1);
    causes.push_back(std::move(message_));
    for (auto& c : causes_) causes.push_back(std::move(c));
    return Error(std::move(context), std::move(causes));
}

Error& Error::caused_by(std::string cause) & {
    causes_.push_back(std::move(cause));
    return *this;
}

Error&& Error::caused_by(std::string cause) && {
    causes_.push_back(std::move(cause));
    return std::move(*this);
}

std::string Error::one_line() const {
    std::string out = message_;
    for (const auto& c : causes_) {
        out += ": ";
        out += c;
    }
    return out;
}

namespace {

// Appends `text`, indenting every line after the first by `indent` spaces.
// Empty lines stay empty so that no line ends in blanks.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
    std::size_t start = 0;
    bool first = true;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!first) {
            out += '\n';
            if (!line.empty()) out.append(indent, ' ');
        }
        out += line;
        first = false;
        // Tested after the append, so text without a line feed, even empty text, takes exactly one
        // pass.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

}  // namespace

std::string Error::full() const {
    std::string out = message_;
    if (causes_.empty()) return out;
    out += "\n\nCaused by:";
    if (causes_.size() == 1) {
        out += "\n    ";
        append_indented(out, causes_.front(), 4);
        return out;
    }
    for (std::size_t i = 0; i < causes_.size(); ++i) {
        std::string index = std::to_string(i);
        out += '\n';
        // Padding to 5 columns plus ": " gives the 7 passed as indent below: index 12 becomes
        // three spaces, "12" and ": ".
        if (index.size() < 5) out.append(5 - index.size(), ' ');
        out += index;
        out += ": ";
        append_indented(out, causes_[i], 7);
    }
    return out;
}

}  // namespace qbt
