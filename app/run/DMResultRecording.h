#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace trelmo {
class API;
class TestHeader;
class TestResult;
}  // namespace trelmo

namespace vetrix {

// What becomes of a step's Response: its value recorded as the iteration's actual value, an error
// recorded with its details, and the actual value verified against the step's expected value.
//
// Every operation acts on the result record it is handed, the running iteration's, which step
// execution passes along: a record found by the test's currentTestCounter would be an older one
// once skip records stand in the list.
//
// Values: booleans count as the numbers 0 and 1, as on the platform (true matches 1).  Texts,
// numbers, lists and dictionaries compare; every other kind (data, set, date, URL) matches nothing.
class DMResultRecording {
public:
    using Value = platform::foundation::Value;
    using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;
    using ResultPtr = std::shared_ptr<trelmo::TestResult>;
    using ApiPtr = std::shared_ptr<trelmo::API>;

    static constexpr const char* kNumberPad = "UIKeyboardTypeNumberPad";
    static constexpr const char* kMissingValue = "We are missing a value for verification";
    static constexpr const char* kValuesDiffer = "Actual and expected values do not match.";
    static constexpr const char* kKindsDiffer = "The expected and actual values are not of the same type.";

    // The Response's value as the record's `actual` (a keyed archive; null clears it).  With an
    // enumeration name the value is looked up among the enumeration's values (the first match of
    // DMTestInvocation's lookup): a value archived as a number equal to it, or stored as UTF-8
    // text equal to it (or to its "%@" text when it is a number); no match leaves `actual` as it
    // was.
    static void updateActualValueInTestResult(const ResultPtr& record, const trelmo::Response& response,
                                              const std::optional<std::string>& enumerationName);

    // A Response with an error: the record's `result` 8 for code 101, else 1; with user
    // information also `errorDescription` ("desc"), `errorAPI` ("api"), `errorCode` and
    // `errorDomain`.
    static void updateErrorStatusForTest(const ResultPtr& record, const trelmo::Response& response);

    // Verification: `result` 7 when there is no Response value, or when the step has an expected
    // value that queriedValueMatchesExpected rejects.  A step without an expected value is not
    // verified.
    static void handleVerificationForTest(const HeaderPtr& header, const ResultPtr& record,
                                          const std::optional<trelmo::Response>& response, const ApiPtr& api);

    // True when the record's actual value matches the step's expected value.  A mismatch of
    // numbers, texts or kinds, or a missing value, writes `result` 1 and the reason into
    // `errorDescription`; a mismatch of lists or dictionaries writes nothing.
    static bool queriedValueMatchesExpected(const HeaderPtr& header, const ResultPtr& record, const ApiPtr& api);

    // Same number of entries and every expected key's value matching the actual one's (texts and
    // numbers equal, lists and dictionaries recursively).
    static bool compareExpectedDictionary(const Value& expected, const Value& actual);
    // Same length and every pair at the same position matching; order matters.
    static bool compareExpectedArray(const Value& expected, const Value& actual);

    // A stored archive of an expected or actual value, or null when it is missing or no archive of
    // texts, numbers, lists, dictionaries, sets, data, dates and URLs.
    static Value decodeStoredValue(const std::optional<platform::foundation::Data>& data);
    // The keyed archive of a value as a record stores it.
    static platform::foundation::Data archiveForRecord(const Value& value);
    // The "%@" text of a number (a boolean as 1 or 0).
    static std::string numberText(const Value& number);
};

}  // namespace vetrix
