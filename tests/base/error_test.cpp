/*
 * Pins down how an error chain prints and how it passes through the Result macros. An Error is a
 * message plus a list of causes, outermost first: one_line() joins them with ": ", and full() sets
 * the causes in an indented block below the message. The small functions half(), quarter() and
 * check_even() give the macros a failure at different depths, which the last test reads back.
 */
#include "base/error.hpp"
#include "base/result.hpp"

#include <gtest/gtest.h>

namespace qbt {
namespace {

TEST(ErrorTest, FormsWithoutCauses) {
    Error e("pack is too large");
    EXPECT_EQ(e.one_line(), "pack is too large");
    EXPECT_EQ(e.full(), "pack is too large");
}

TEST(ErrorTest, OneCauseIsIndentedWithoutNumber) {
    Error e = Error("expected value at line 1").wrap("pack is not JSON");
    EXPECT_EQ(e.one_line(), "pack is not JSON: expected value at line 1");
    EXPECT_EQ(e.full(), "pack is not JSON\n\nCaused by:\n    expected value at line 1");
}

TEST(ErrorTest, SeveralCausesAreNumberedInFiveColumns) {
    Error e("error sending request for url (https://x/v1/walks)");
    e.caused_by("client error (Connect)").caused_by("Connection refused");
    EXPECT_EQ(e.one_line(),
              "error sending request for url (https://x/v1/walks): client error (Connect): Connection refused");
    EXPECT_EQ(e.full(),
              "error sending request for url (https://x/v1/walks)\n\nCaused by:\n"
              "    0: client error (Connect)\n"
              "    1: Connection refused");
}

TEST(ErrorTest, IndexesPastNineStayRightAligned) {
    Error e("top");
    // Causes 0 to 10 reach a two-digit index. The number is padded to five columns, so 9 gets four
    // spaces and 10 gets three, and the colons stay in line.
    for (int i = 0; i < 11; ++i) e.caused_by("c" + std::to_string(i));
    std::string full = e.full();
    EXPECT_NE(full.find("\n    9: c9\n   10: c10"), std::string::npos) << full;
}

TEST(ErrorTest, MultiLineCausesLineUpWithTheirText) {
    Error one = Error("first\nsecond").wrap("outer");
    EXPECT_EQ(one.full(), "outer\n\nCaused by:\n    first\n    second");
    // Below a numbered cause a further line is indented by seven spaces, the width of "    0: ";
    // below a single cause by four.
    Error two = Error("outer", {"a\nb", "c"});
    EXPECT_EQ(two.full(), "outer\n\nCaused by:\n    0: a\n       b\n    1: c");
}

TEST(ErrorTest, WrapKeepsTheWholeChainBelowTheNewMessage) {
    Error e = Error("inner", {"innermost"}).wrap("middle").wrap("outer");
    EXPECT_EQ(e.message(), "outer");
    EXPECT_EQ(e.causes(), (std::vector<std::string>{"middle", "inner", "innermost"}));
}

Result<int> half(int n) {
    if (n % 2 != 0) return Error("odd");
    return n / 2;
}

// For 8 the steps are 4, then 2. For 6 the first half() gives 3 and the second fails, so the error
// must leave through the second macro.
Result<int> quarter(int n) {
    QBT_TRY_ASSIGN(int h, half(n));
    QBT_TRY_ASSIGN(int q, half(h));
    return q;
}

Status check_even(int n) {
    QBT_TRY(half(n));
    return success();
}

TEST(ResultTest, TryPropagatesTheFirstError) {
    EXPECT_EQ(*quarter(8), 2);
    ASSERT_FALSE(quarter(6).ok());
    EXPECT_EQ(quarter(6).error().message(), "odd");
    EXPECT_TRUE(check_even(4).ok());
    EXPECT_FALSE(check_even(3).ok());
}

}  // namespace
}  // namespace qbt
