/*
 * Writes what an operation answered into a test result record and judges it against the expected
 * value stored with the test. The answer is archived as the record's actual value, and an error
 * sets the status and error fields. Verification decodes both archived values and compares them by
 * family: number, text, list or dictionary. The actual value must be recorded before verification,
 * because the comparison reads it from the record and not from the response. No state is kept
 * between calls; everything passes through the record.
 */
#include "app/run/DMResultRecording.h"

#include "app/engine/EngineLog.h"
#include "app/run/DMTestInvocation.h"
#include "framework/runtime/Logging.h"
#include "framework/store/API.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestResult.h"
#include "platform/foundation/Archive.h"

namespace vetrix {

using platform::foundation::Data;
using platform::foundation::Value;
using trelmo::Response;

namespace {

constexpr std::int64_t kStatusFailed = 1;
constexpr std::int64_t kStatusVerificationFailed = 7;
constexpr std::int64_t kStatusTimeout = 8;
constexpr std::int64_t kTimeoutCode = 101;

std::string_view bytesOf(const Data& data) { return {reinterpret_cast<const char*>(data.data()), data.size()}; }

// Booleans count as numbers throughout, so an expected true matches an actual 1.
bool isNumeric(const Value& v) { return v.isNumber() || v.boolean().has_value(); }

bool numbersEqual(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return a == b;
    return a.number() == b.number();  // a boolean reads as 0 or 1
}

enum class Family { Number, Text, List, Dictionary, Other };

// Whatever is left over, null included, becomes Other, and two values of that family do not count
// as equal.
Family familyOf(const Value& v) {
    if (isNumeric(v)) return Family::Number;
    if (v.text()) return Family::Text;
    if (v.array()) return Family::List;
    if (v.dictionary()) return Family::Dictionary;
    return Family::Other;
}

// Texts and numbers equal, lists and dictionaries by their rules; any other pairing differs.
bool elementsMatch(const Value& expected, const Value& actual) {
    // This function and the two compare functions call each other, so nested lists and
    // dictionaries are followed to any depth. Inside them the families must agree: the text "1"
    // does not match the number 1.
    const auto kind = familyOf(expected);
    if (kind != familyOf(actual)) return false;
    switch (kind) {
        case Family::Number:
            return numbersEqual(expected, actual);
        case Family::Text:
            return *expected.text() == *actual.text();
        case Family::List:
            return DMResultRecording::compareExpectedArray(expected, actual);
        case Family::Dictionary:
            return DMResultRecording::compareExpectedDictionary(expected, actual);
        case Family::Other:
            return false;
    }
    return false;
}

void mismatch(const DMResultRecording::ResultPtr& record, const char* reason) {
    if (!record) return;
    record->setResult(kStatusFailed);
    record->setErrorDescription(std::string(reason));
}

}  // namespace

// Missing data and data that cannot be decoded within the limits both come back as a null value,
// which the comparison reports as a missing value.
Value DMResultRecording::decodeStoredValue(const std::optional<Data>& data) {
    if (!data) return {};
    auto value =
        platform::foundation::unarchive(bytesOf(*data), platform::foundation::UnarchiveLimits::propertyListKinds());
    return value ? std::move(*value) : Value();
}

Data DMResultRecording::archiveForRecord(const Value& value) {
    const auto bytes = platform::foundation::archive(value);
    return Data(bytes.begin(), bytes.end());
}

// The boolean is tested first so that true reads "1", the form in which numbers are compared with
// stored texts.
std::string DMResultRecording::numberText(const Value& number) {
    if (auto flag = number.boolean()) return *flag ? "1" : "0";
    return number.description();
}

void DMResultRecording::updateActualValueInTestResult(const ResultPtr& record, const Response& response,
                                                      const std::optional<std::string>& enumerationName) {
    if (!record) return;
    const Value& value = response.response();
    if (!enumerationName) {
        // Every kind is kept, dates, sets and URLs too: nothing the operation answered is dropped.
        if (value.isNull())
            record->setActual(std::nullopt);
        else
            record->setActual(archiveForRecord(value));
        return;
    }
    auto enumeration = DMTestInvocation::fetchAPIParameterEnumHavingName(*enumerationName);
    // With an unknown enumeration, or when no candidate matches below, the record's actual value
    // stays as it was.
    if (!enumeration) return;
    platform::foundation::UnarchiveLimits scalars;
    using K = Value::Kind;
    // Limits decoding to single values. A candidate that does not decode as one of these is
    // compared as text further down.
    scalars.allowedKinds = {K::Text, K::Bool, K::Integer, K::Unsigned, K::Double};
    for (const auto& candidate : enumeration->enumvalues()) {
        if (!candidate) continue;
        const auto data = candidate->value();
        std::optional<Value> decoded;
        if (data) decoded = platform::foundation::unarchive(bytesOf(*data), scalars);
        if (decoded) {
            // An archived value matches only as an equal number.
            if (isNumeric(*decoded) && isNumeric(value) && numbersEqual(*decoded, value)) {
                // Records the candidate's own value, not the answer's form of it: an answer of
                // true that matches an archived 1 is stored as 1.
                record->setActual(archiveForRecord(*decoded));
                return;
            }
            continue;
        }
        // For candidates whose data is not an archive. An answer of 3 matches the stored text "3"
        // and is recorded as that text; the first match ends the search.
        const std::string text = DMTestInvocation::enumerationValueText(data);
        const bool equalText = value.text() && *value.text() == text;
        const bool equalNumberText = isNumeric(value) && numberText(value) == text;
        if (equalText || equalNumberText) {
            record->setActual(archiveForRecord(Value(text)));
            return;
        }
    }
}

void DMResultRecording::updateErrorStatusForTest(const ResultPtr& record, const Response& response) {
    if (!record || !response.error()) return;
    const auto& error = *response.error();
    // Code 101 gives status 8, every other code status 1. This is set before the check below, so
    // an error with empty user info still changes the status but leaves the code, domain and
    // description untouched.
    record->setResult(error.code == kTimeoutCode ? kStatusTimeout : kStatusFailed);
    if (error.userInfo.empty()) return;
    if (auto description = response.errorDescription()) record->setErrorDescription(*description);
    if (auto api = response.errorAPI()) record->setErrorAPI(*api);
    record->setErrorCode(error.code);
    record->setErrorDomain(error.domain);
    enginelog::general(record->errorDescription().value_or("(null)"));
    enginelog::general(std::to_string(error.code));
}

void DMResultRecording::handleVerificationForTest(const HeaderPtr& header, const ResultPtr& record,
                                                  const std::optional<Response>& response, const ApiPtr& api) {
    if (!record) return;
    if (!response || response->response().isNull()) {
        record->setResult(kStatusVerificationFailed);
        return;
    }
    auto test = header ? header->test() : nullptr;
    // A test without an expected value is not compared and keeps its status. On a difference this
    // status 7 replaces the 1 that mismatch() may just have set, while the description written
    // there stays.
    if (test && test->expected() && !queriedValueMatchesExpected(header, record, api))
        record->setResult(kStatusVerificationFailed);
}

bool DMResultRecording::queriedValueMatchesExpected(const HeaderPtr& header, const ResultPtr& record,
                                                    const ApiPtr& api) {
    auto test = header ? header->test() : nullptr;
    const Value expected = decodeStoredValue(test ? test->expected() : std::nullopt);
    const Value actual = decodeStoredValue(record ? record->actual() : std::nullopt);
    // An expected value still at the placeholder was never filled in, so it is treated like a
    // missing one.
    if (expected.isNull() || actual.isNull() ||
        (expected.text() && *expected.text() == DMTestInvocation::kPlaceholder)) {
        mismatch(record, kMissingValue);
        return false;
    }
    const auto kind = familyOf(expected);
    if (kind != Family::Other && kind == familyOf(actual)) {
        switch (kind) {
            case Family::List:
                // The list and dictionary comparisons do not get the record, so a difference there
                // writes no description.
                return compareExpectedArray(expected, actual);
            case Family::Dictionary:
                enginelog::general("Comparing NSDictionary Expected Value.");
                return compareExpectedDictionary(expected, actual);
            case Family::Number:
                if (numbersEqual(expected, actual)) return true;
                mismatch(record, kValuesDiffer);
                return false;
            case Family::Text: {
                // The expected text may be the name of an enumeration value while the operation
                // answers with the value itself. With a value named "High" whose text is "2", an
                // actual "2" matches an expected "High". If no candidate fits, the two texts are
                // still compared directly.
                const auto allowed = api ? api->expectedAllowedValues() : std::nullopt;
                if (allowed) {
                    if (auto enumeration = DMTestInvocation::fetchAPIParameterEnumHavingName(*allowed)) {
                        for (const auto& candidate : enumeration->enumvalues()) {
                            if (!candidate || candidate->name() != *expected.text()) continue;
                            if (DMTestInvocation::enumerationValueText(candidate->value()) == *actual.text())
                                return true;
                        }
                    }
                }
                if (*actual.text() == *expected.text()) return true;
                mismatch(record, kValuesDiffer);
                return false;
            }
            case Family::Other:
                break;
        }
    }
    // Reached when the families differ. For this expected type a number may match a text, but only
    // by its exact written form: 5 matches "5" and not "05".
    if (isNumeric(actual) && api && api->expectedType() == std::string(kNumberPad))
        return expected.text() && numberText(actual) == *expected.text();
    mismatch(record, kKindsDiffer);
    return false;
}

bool DMResultRecording::compareExpectedDictionary(const Value& expected, const Value& actual) {
    const auto* e = expected.dictionary();
    const auto* a = actual.dictionary();
    // With equal sizes, finding each expected key in the actual dictionary also proves that it
    // holds no extra keys.
    if (!e || !a || e->size() != a->size()) return false;
    for (const auto& [key, value] : *e) {
        auto it = a->find(key);
        if (it == a->end() || !elementsMatch(value, it->second)) return false;
    }
    return true;
}

bool DMResultRecording::compareExpectedArray(const Value& expected, const Value& actual) {
    const auto* e = expected.array();
    const auto* a = actual.array();
    // Elements are compared position by position, so 1, 2 and 2, 1 differ; two empty lists are
    // equal.
    if (!e || !a || e->size() != a->size()) return false;
    for (std::size_t i = 0; i < e->size(); ++i)
        if (!elementsMatch((*e)[i], (*a)[i])) return false;
    return true;
}

}  // namespace vetrix
