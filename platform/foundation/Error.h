#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The platform's error object: a domain, a code and a user-information dictionary.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    Dictionary userInfo;

    // Well-known user-information keys.
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
    static constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

    Error() = default;
    Error(std::string domain, std::int64_t code, Dictionary userInfo = {})
        : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}
    // An error whose localized description is `description`.
    static Error withDescription(std::string domain, std::int64_t code, std::string description);

    // The user-information text under NSLocalizedDescription when there is one, otherwise
    // "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;

    // The error as a dictionary {"domain", "code", "userInfo"}, and back (nothing on a mismatch).
    Value toValue() const;
    static std::optional<Error> fromValue(const Value& v);

    friend bool operator==(const Error&, const Error&) = default;
};

// Errors raised by the foundation layer itself.
inline constexpr const char* kFoundationErrorDomain = "platform.foundation";
enum FoundationErrorCode : std::int64_t {
    kErrorMalformedInput = 1,
    kErrorUnsupportedValue = 2,
    kErrorFile = 3,
};

}  // namespace platform::foundation
