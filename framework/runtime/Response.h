#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace trelmo {

// Error domains exported by the framework.
inline constexpr char kResponseTrelmoDomain[] = "com.norvale.Trelmo";
inline constexpr char kResponseVTDDomain[] = "com.norvale.vantor.kelvos";

// A telephony error record: domain 0 (no error), 1 (POSIX) or 2 (Mach), and the code.
struct QFError {
    std::int32_t domain = 0;
    std::int32_t error = 0;
};

// The system's one result type: a result value plus an optional error.  A Response passes
// exactly when it carries no error.  Copies share nothing mutable: setting a value on a copy
// leaves the source as it was.
//
// The error's user information holds "desc" (the description) and "api" (the API name), each
// only when given; an error with neither has no user information (its userInfo is empty).
class Response {
public:
    using Value = platform::foundation::Value;
    using Error = platform::foundation::Error;

    // The archive keys.
    static constexpr const char* kArchiveKeyResponse = "response";
    static constexpr const char* kArchiveKeyError = "error";

    Response() = default;
    // initWithResponse:
    explicit Response(Value response) : response_(std::move(response)) {}
    // initWithResponse:andError:
    Response(Value response, std::optional<Error> error) : response_(std::move(response)), error_(std::move(error)) {}

    // Makers, one per initialiser.
    static Response responseWithResponse(Value response);
    static Response responseWithResponseAndError(Value response, std::optional<Error> error);
    // errorDomain:errorCode:andDescription:.  Without a domain there is no error at all: the
    // code and description are dropped and the Response passes.
    static Response responseWithResponseErrorDomain(Value response, std::optional<std::string> domain,
                                                    std::int64_t code, std::optional<std::string> description);
    // errorDomain:errorCode:withAPI:andDescription:
    static Response responseWithResponseErrorDomainWithAPI(Value response, std::optional<std::string> domain,
                                                           std::int64_t code, std::optional<std::string> api,
                                                           std::optional<std::string> description);
    // andQFError: the domain text is the "%@" text of domainFromQFErrorEnum ("(null)" for an
    // unnamed domain number); the code is the record's error.
    static Response responseWithResponseAndQFError(Value response, QFError qfError);
    static Response responseWithResponseAndQFErrorWithAPI(Value response, QFError qfError,
                                                          std::optional<std::string> api,
                                                          std::optional<std::string> description);
    // The automation framework's returns: whatever the arguments, a passing Response whose value
    // is "Simulator Response".
    static Response responseWithVTMReturn(const Value& vtmReturn);
    static Response responseWithVTMReturnForDomain(const Value& vtmReturn, std::optional<std::string> domain);

    const Value& response() const { return response_; }
    void setResponse(Value response) { response_ = std::move(response); }
    const std::optional<Error>& error() const { return error_; }
    void setError(std::optional<Error> error) { error_ = std::move(error); }

    bool didPass() const { return !error_.has_value(); }
    bool didFail() const { return error_.has_value(); }
    // Code 101, in any domain.
    bool didTimeout() const { return error_ && error_->code == 101; }
    // Code 106, in any domain.
    bool isNotApplicable() const { return error_ && error_->code == 106; }

    // The user-information texts "desc" and "api"; nothing without an error or such an entry.
    std::optional<std::string> errorDescription() const;
    std::optional<std::string> errorAPI() const;

    // The value itself, unconverted.
    const Value& responseString() const { return response_; }
    // The value's 32-bit integer value (leading decimal digits of a text, truncation of a
    // number, 0 when absent or not numeric), widened.
    std::int64_t responseInteger() const;

    // "Response Object: {\nValue: <value>\nError: <error>\n}".
    std::string description() const;

    static std::optional<std::string> domainFromQFErrorEnum(std::int64_t domain);
    // A dictionary holding only "desc" = the given dictionary's localized description, when it
    // has one.
    static platform::foundation::Dictionary convertVTMUserInfoToResponseUserInfo(
        const platform::foundation::Dictionary& userInfo);

    // Keyed archiving.  The error travels as a dictionary tagged {"$class": "Error"}; decoding
    // accepts any value under "response" and only such an error (or nothing) under "error".
    static bool supportsSecureCoding() { return true; }
    Value encodeWithCoder() const;
    static std::optional<Response> initWithCoder(const Value& coded);
    // Through the platform's keyed-archive codec.
    std::string archived() const;
    static std::optional<Response> unarchived(std::string_view bytes);

    // The "%@" text of an error, as description() shows it.
    static std::string describeError(const Error& error);

    friend bool operator==(const Response&, const Response&) = default;

private:
    Value response_;
    std::optional<Error> error_;
};

}  // namespace trelmo
