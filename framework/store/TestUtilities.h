#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Color.h"
#include "platform/foundation/Value.h"

namespace trelmo {

class API;
class TestAPIParameter;
class TestHeader;
class TestResult;

// Operations on test trees and their records.  A class without instances: every operation is a
// class method.
class TestUtilities {
public:
    TestUtilities() = delete;

    // --- Run status names, icons and colours ------------------------------------------------
    // The status argument is compared as unsigned: a negative value is an unknown code.
    static std::string stringFromRunnableStatus(std::int32_t status);
    static std::string uppercaseStringFromTestStatus(std::int32_t status);
    static std::string capitalizedStringFromTestStatus(std::int32_t status);
    static std::string iconNameFromRunnableStatus(std::int32_t status);
    static platform::foundation::Color colorFromRunnableStatus(std::int32_t status);
    // Blue for a parameter bound to a custom input, else black.
    static platform::foundation::Color nameLabelColorForParameter(const std::shared_ptr<TestAPIParameter>& parameter);
    // The status to show for a header, from its own status and its iteration results.
    static std::int32_t statusFromResultsForTest(const std::shared_ptr<TestHeader>& header);
    // Failures: 1, 6, 7, 8 and 16.
    static bool didTestFail(const std::shared_ptr<TestResult>& result);
    // "Verification disabled" (text) when the step's test has verification disabled, else the
    // stored expected value (archived data) or null.
    static platform::foundation::Value expectedValueForStep(const std::shared_ptr<TestHeader>& header);

    // --- API lookup and illegal characters ----------------------------------------------------
    // The first API (by name) of name + class + identifier, else name + class, else name alone.
    static std::shared_ptr<API> fetchTestAPIWithName(const std::string& name, const std::string& apiClass,
                                                     const std::string& apiIdentifier);
    // The first API of name + class, else name alone.
    static std::shared_ptr<API> fetchTestAPIWithName(const std::string& name, const std::string& apiClass);
    // True when the text holds any of ; < > | $ &.
    static bool containsIllegalCharacters(std::string_view text);
    // True when a text inside the list or dictionary (values only, at any depth) holds one; a
    // value that is neither list nor dictionary answers false.
    static bool checkForIllegalCharacters(const platform::foundation::Value& object);
};

}  // namespace trelmo
