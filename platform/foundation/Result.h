#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// A value or the error that stopped it: what every fallible platform and framework routine
// returns.  Ignoring one is a compile-time warning; propagate it with TRY (below).
//
//     Result<Row> loadRow(const ObjectID& id) {
//         auto statement = TRY(cache.prepare(sql));      // returns the error when preparing fails
//         TRY(statement.bind(1, id.key));                 // Result<void>: nothing to keep
//         return Row{...};
//     }
template <typename T>
class [[nodiscard]] Result {
public:
    using ValueType = T;

    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // For TRY: move the value or the error out.
    T releaseValue() { return std::get<0>(std::move(v_)); }
    Error releaseError() { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

// Success with nothing to return, or the error that stopped it.
template <>
class [[nodiscard]] Result<void> {
public:
    using ValueType = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

    void releaseValue() {}
    Error releaseError() { return std::move(error_); }

private:
    Error error_;
    bool failed_ = false;
};

// A success of Result<void>, where the return type does not say it: `return success();`.
inline Result<void> success() { return {}; }

}  // namespace platform::foundation

// Evaluates `expression` (a Result); when it failed, returns its error from the enclosing function
// (whose return type is any Result); otherwise the whole macro is the value (nothing for
// Result<void>).  A GNU statement expression, which both g++ and clang accept.
#define TRY(expression)                                          \
    ({                                                           \
        auto&& vetrix_try_result_ = (expression);                \
        if (!vetrix_try_result_.ok()) [[unlikely]]               \
            return std::move(vetrix_try_result_).releaseError(); \
        std::move(vetrix_try_result_).releaseValue();            \
    })
