// The transport library's own wording (its error texts and detail messages)
// is checked by shape only, so that a newer library cannot fail the tests;
// the program's own texts are compared exactly.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace qbt::testing {

// Whether `text` has the shape of a cause the transport wrote: present and
// on one line.
inline ::testing::AssertionResult is_transport_text(const std::string& text) {
    if (text.empty()) return ::testing::AssertionFailure() << "an empty cause";
    if (text.find_first_of("\r\n") != std::string::npos)
        return ::testing::AssertionFailure() << "a cause of more than one line: " << text;
    return ::testing::AssertionSuccess();
}

}  // namespace qbt::testing
