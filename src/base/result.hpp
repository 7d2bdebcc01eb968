// Result<T>: either a value or one Error. Errors travel as values; nothing in
// this program throws across module boundaries.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace qbt {

template <class T>
class [[nodiscard]] Result {
public:
    Result(const T& value) : v_(std::in_place_index<0>, value) {}
    Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
    Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

// Success or one Error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const Error& error() const& { assert(failed_); return error_; }
    Error&& error() && { assert(failed_); return std::move(error_); }

private:
    Error error_{""};
    bool failed_ = false;
};

using Status = Result<void>;

inline Status success() { return {}; }

}  // namespace qbt

#define QBT_CONCAT_INNER(a, b) a##b
#define QBT_CONCAT(a, b) QBT_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result) from the enclosing function.
#define QBT_TRY(expr)                                          \
    do {                                                       \
        auto&& qbt_try_result_ = (expr);                       \
        if (!qbt_try_result_.ok())                             \
            return std::move(qbt_try_result_).error();         \
    } while (false)

// Declares `decl` from the value of `expr` (a Result), or returns its error.
#define QBT_TRY_ASSIGN(decl, expr) \
    QBT_TRY_ASSIGN_IMPL(QBT_CONCAT(qbt_try_tmp_, __LINE__), decl, expr)
#define QBT_TRY_ASSIGN_IMPL(tmp, decl, expr)   \
    auto tmp = (expr);                         \
    if (!tmp.ok()) return std::move(tmp).error(); \
    decl = std::move(tmp).value()
