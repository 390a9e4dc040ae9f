/*
 * Builds results that pair a value with an optional error, reads them back as text or as an
 * integer, and turns them into archives and out again. The makers that take a domain funnel into
 * one, which decides whether an error is made at all; the telephony makers reduce to it as well.
 * The accessors for the description and the API name look up the two user-information keys that
 * this maker fills. Archiving runs through encodeWithCoder and the platform codec, and unarchived
 * goes the opposite way.
 */
#include "framework/runtime/Response.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/ValueDescription.h"

namespace trelmo {

using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Value;

namespace {

constexpr const char* kSimulatorResponse = "Simulator Response";
// encodeWithCoder writes this key with the value below into an error's dictionary and
// initWithCoder demands the pair, so changing either text makes earlier archives of failed
// Responses undecodable.
constexpr const char* kClassKey = "$class";
constexpr const char* kErrorClass = "Error";
// The "%@" text of an absent object.
constexpr const char* kAbsentObjectText = "(null)";

// Three cases end in nothing: no error, no such key, and an entry that is not text. The text is
// returned as a copy, so it outlives the error it came from.
std::optional<std::string> userInfoText(const std::optional<Error>& error, const char* key) {
    if (!error) return std::nullopt;
    auto it = error->userInfo.find(key);
    if (it == error->userInfo.end() || !it->second.text()) return std::nullopt;
    return *it->second.text();
}

}  // namespace

Response Response::responseWithResponse(Value response) { return Response(std::move(response)); }

Response Response::responseWithResponseAndError(Value response, std::optional<Error> error) {
    return Response(std::move(response), std::move(error));
}

Response Response::responseWithResponseErrorDomain(Value response, std::optional<std::string> domain, std::int64_t code,
                                                   std::optional<std::string> description) {
    return responseWithResponseErrorDomainWithAPI(std::move(response), std::move(domain), code, std::nullopt,
                                                  std::move(description));
}

Response Response::responseWithResponseErrorDomainWithAPI(Value response, std::optional<std::string> domain,
                                                          std::int64_t code, std::optional<std::string> api,
                                                          std::optional<std::string> description) {
    // The domain alone decides between passing and failing: code 101 without a domain gives a
    // passing Response, for which didTimeout() is false.
    if (!domain) return Response(std::move(response));
    Dictionary userInfo;
    if (api) userInfo.emplace("api", std::move(*api));
    if (description) userInfo.emplace("desc", std::move(*description));
    return Response(std::move(response), Error(std::move(*domain), code, std::move(userInfo)));
}

Response Response::responseWithResponseAndQFError(Value response, QFError qfError) {
    return responseWithResponseAndQFErrorWithAPI(std::move(response), qfError, std::nullopt, std::nullopt);
}

Response Response::responseWithResponseAndQFErrorWithAPI(Value response, QFError qfError,
                                                         std::optional<std::string> api,
                                                         std::optional<std::string> description) {
    // The fallback means that a domain text is always handed on, so the result carries an error
    // whatever the record holds. A record of domain 5 and error 101 becomes domain "(null)" with
    // code 101, which didTimeout() reports as a timeout.
    std::string domain = domainFromQFErrorEnum(qfError.domain).value_or(kAbsentObjectText);
    return responseWithResponseErrorDomainWithAPI(std::move(response), std::move(domain),
                                                  static_cast<std::int64_t>(qfError.error), std::move(api),
                                                  std::move(description));
}

Response Response::responseWithVTMReturn(const Value& vtmReturn) {
    return responseWithVTMReturnForDomain(vtmReturn, std::nullopt);
}

Response Response::responseWithVTMReturnForDomain(const Value&, std::optional<std::string>) {
    return Response(Value(kSimulatorResponse));
}

std::optional<std::string> Response::errorDescription() const { return userInfoText(error_, "desc"); }

std::optional<std::string> Response::errorAPI() const { return userInfoText(error_, "api"); }

std::int64_t Response::responseInteger() const {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // A text saturates at the 32-bit limits, whereas an integer below wraps: the text "3000000000"
    // gives 2147483647, the number 3000000000 gives -1294967296.
    if (const auto* text = response_.text()) {
        return std::clamp(platform::defaults::UserDefaults::leadingInteger(*text), kMin, kMax);
    }
    if (auto b = response_.boolean()) return *b ? 1 : 0;
    if (!response_.isNumber()) return 0;
    std::int64_t wide = 0;
    if (auto i = response_.integer()) {
        wide = *i;
    } else if (auto u = response_.unsignedInteger()) {
        // A value above the signed 64-bit range turns negative here, which does not change the
        // result because the final step looks at the low 32 bits alone.
        wide = static_cast<std::int64_t>(*u);
    } else {
        // Reached by numbers with neither integer reading. NaN and the infinities give 0; a finite
        // value goes to the limit on its side of zero, and since both limits fit in 32 bits the
        // narrowing below leaves them unchanged.
        const double d = response_.numberOr(0);
        if (!std::isfinite(d)) return 0;
        wide = d < 0 ? kMin : kMax;
    }
    // The platform's 32-bit reading keeps the low 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

std::string Response::describeError(const Error& error) {
    std::string text = "Error Domain=" + error.domain + " Code=" + std::to_string(error.code);
    // "desc" wins over the localized description, which is used when "desc" is missing or is not
    // text. With domain "D", code 101 and a "desc" of "late" the result begins Error Domain=D
    // Code=101 "late".
    if (auto it = error.userInfo.find("desc"); it != error.userInfo.end() && it->second.text()) {
        text += " \"" + *it->second.text() + "\"";
    } else if (auto ld = error.userInfo.find(Error::kLocalizedDescriptionKey);
               ld != error.userInfo.end() && ld->second.text()) {
        text += " \"" + *ld->second.text() + "\"";
    }
    if (!error.userInfo.empty()) text += " UserInfo=" + platform::foundation::describe(Value(error.userInfo));
    return text;
}

std::string Response::description() const {
    const std::string value = response_.isNull() ? kAbsentObjectText : platform::foundation::describe(response_);
    const std::string error = error_ ? describeError(*error_) : kAbsentObjectText;
    return "Response Object: {\nValue: " + value + "\nError: " + error + "\n}";
}

std::optional<std::string> Response::domainFromQFErrorEnum(std::int64_t domain) {
    switch (domain) {
        case 0:
            return "kQFErrorDomainNoError";
        case 1:
            return "kQFErrorDomainPOSIX";
        case 2:
            return "kQFErrorDomainMach";
        default:
            return std::nullopt;
    }
}

Dictionary Response::convertVTMUserInfoToResponseUserInfo(const Dictionary& userInfo) {
    Dictionary converted;
    auto it = userInfo.find(Error::kLocalizedDescriptionKey);
    if (it != userInfo.end() && !it->second.isNull()) converted.emplace("desc", it->second);
    return converted;
}

Value Response::encodeWithCoder() const {
    Dictionary coded;
    // A null value is left out, and decoding reads the missing key as null again.
    if (!response_.isNull()) coded.emplace(kArchiveKeyResponse, response_);
    if (error_) {
        Value error = error_->toValue();
        error.dictionary()->emplace(kClassKey, kErrorClass);
        coded.emplace(kArchiveKeyError, std::move(error));
    }
    return Value(std::move(coded));
}

std::optional<Response> Response::initWithCoder(const Value& coded) {
    if (!coded.dictionary()) return std::nullopt;
    Response decoded(coded[kArchiveKeyResponse]);
    const Value& error = coded[kArchiveKeyError];
    if (!error.isNull()) {
        // Only an error may stand under "error": anything else refuses the whole archive.
        const auto* tag = error[kClassKey].text();
        // The tag is checked before parsing, so a dictionary without it is refused even when it
        // has an error's fields.
        if (!tag || *tag != kErrorClass) return std::nullopt;
        auto parsed = Error::fromValue(error);
        if (!parsed) return std::nullopt;
        decoded.error_ = std::move(parsed);
    }
    return decoded;
}

std::string Response::archived() const { return platform::foundation::archive(encodeWithCoder()); }

std::optional<Response> Response::unarchived(std::string_view bytes) {
    // Bytes the codec cannot read and decoded values of the wrong shape both come back as nothing,
    // so a caller cannot tell them apart.
    auto coded = platform::foundation::unarchive(bytes, platform::foundation::UnarchiveLimits::allKinds());
    if (!coded) return std::nullopt;
    return initWithCoder(*coded);
}

}  // namespace trelmo
