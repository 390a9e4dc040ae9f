/*
 * Gives typed access to one stored test result: its status code, expected and actual data, error
 * details, logs, and the start and stop dates of an iteration. Each result links to a Test, and
 * TestUtilities walks the results of a test and reads their codes to work out the status to show.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {
// A forward declaration is enough because the accessors only pass shared pointers to Test; code
// that uses the test itself has to include its header.
class Test;

// Record of the test store's entity "TestResult"; accessors read and write the stored values
// (absent values are empty optionals).
class TestResult : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "TestResult";
    std::optional<platform::foundation::Data> actual() const;
    void setActual(std::optional<platform::foundation::Data> value);
    std::optional<platform::foundation::Date> currentIterationStartDate() const;
    void setCurrentIterationStartDate(std::optional<platform::foundation::Date> value);
    std::optional<platform::foundation::Date> currentIterationStopDate() const;
    void setCurrentIterationStopDate(std::optional<platform::foundation::Date> value);
    std::optional<std::string> errorAPI() const;
    void setErrorAPI(std::optional<std::string> value);
    std::optional<std::int64_t> errorCode() const;
    void setErrorCode(std::optional<std::int64_t> value);
    std::optional<std::string> errorDescription() const;
    void setErrorDescription(std::optional<std::string> value);
    std::optional<std::string> errorDomain() const;
    void setErrorDomain(std::optional<std::string> value);
    std::optional<platform::foundation::Data> expected() const;
    void setExpected(std::optional<platform::foundation::Data> value);
    std::optional<std::string> logIdentifier() const;
    void setLogIdentifier(std::optional<std::string> value);
    std::optional<std::string> logs() const;
    void setLogs(std::optional<std::string> value);
    // Uses the same codes as the status table in TestUtilities, where 0 is a pass. TestUtilities
    // reads an absent code as 0, so a result without one does not count as failed.
    std::optional<std::int64_t> result() const;
    void setResult(std::optional<std::int64_t> value);
    std::shared_ptr<Test> test() const;
    void setTest(const std::shared_ptr<Test>& member);
};

}  // namespace trelmo
