// Error values: a message plus a chain of underlying causes, innermost last.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qbt {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, std::vector<std::string> causes)
        : message_(std::move(message)), causes_(std::move(causes)) {}

    // Puts this error under a new, outer message: the old message becomes the
    // first cause, followed by the old causes.
    [[nodiscard]] Error wrap(std::string context) const&;
    [[nodiscard]] Error wrap(std::string context) &&;

    // Appends one more cause below the existing ones (the new innermost cause).
    Error& caused_by(std::string cause) &;
    [[nodiscard]] Error&& caused_by(std::string cause) &&;

    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }

    // The message, then every cause preceded by ": ".
    std::string one_line() const;

    // The message; if there are causes, a blank line, "Caused by:" and one line
    // per cause: "    text" for a single cause, "{index:>5}: text" for several.
    // Following lines of a multi-line cause are indented to line up with the text.
    // No line feed after the last line.
    std::string full() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

}  // namespace qbt
