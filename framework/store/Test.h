/*
 * Declares a typed view over a managed record: the attribute accessors come in get and set pairs,
 * and the links to other records are passed as shared pointers. Two links are single (header and
 * Domora), while results and API parameters are ordered lists that can be replaced whole or
 * changed one member at a time. TestHeader works from here: it takes the overall code from
 * result() and the latest one from the end of results().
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
// Forward declarations are enough because these types appear here only inside shared pointers.
// Code that dereferences one must include its header, as TestHeader.cpp does for TestResult.
class Domora;
class TestAPIParameter;
class TestHeader;
class TestResult;

// Record of the test store's entity "Test"; accessors read and write the stored values
// (absent values are empty optionals).
class Test : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "Test";
    std::optional<std::string> apiClass() const;
    void setApiClass(std::optional<std::string> value);
    std::optional<std::string> apiIdentifier() const;
    void setApiIdentifier(std::optional<std::string> value);
    std::optional<std::string> apiName() const;
    void setApiName(std::optional<std::string> value);
    std::optional<platform::foundation::Data> complexTypes() const;
    void setComplexTypes(std::optional<platform::foundation::Data> value);
    std::optional<std::int64_t> currentTestCounter() const;
    void setCurrentTestCounter(std::optional<std::int64_t> value);
    std::optional<std::string> display() const;
    void setDisplay(std::optional<std::string> value);
    std::optional<platform::foundation::Data> expected() const;
    void setExpected(std::optional<platform::foundation::Data> value);
    std::optional<std::string> icon() const;
    void setIcon(std::optional<std::string> value);
    std::optional<bool> inReport() const;
    void setInReport(std::optional<bool> value);
    std::optional<std::string> issue() const;
    void setIssue(std::optional<std::string> value);
    std::optional<std::int64_t> itemNumber() const;
    void setItemNumber(std::optional<std::int64_t> value);
    // Signed 64-bit here, but TestHeader narrows it to 32 unsigned bits before comparing codes. An
    // empty value is distinct from 0: TestHeader::hasOverallResult() tells them apart.
    std::optional<std::int64_t> result() const;
    void setResult(std::optional<std::int64_t> value);
    std::optional<std::string> technology() const;
    void setTechnology(std::optional<std::string> value);
    std::optional<bool> verificationDisabled() const;
    void setVerificationDisabled(std::optional<bool> value);
    std::shared_ptr<TestHeader> header() const;
    void setHeader(const std::shared_ptr<TestHeader>& member);
    std::shared_ptr<Domora> domoraConfig() const;
    void setDomoraConfig(const std::shared_ptr<Domora>& member);
    // Order matters: TestHeader::lastResult() takes the final element as the latest result, so a
    // reordered list changes what it reports.
    std::vector<std::shared_ptr<TestResult>> results() const;
    void setResults(const std::vector<std::shared_ptr<TestResult>>& members);
    void addResultsObject(const std::shared_ptr<TestResult>& member);
    void removeResultsObject(const std::shared_ptr<TestResult>& member);
    // Inserting anywhere but at the end leaves the result that TestHeader treats as the last one
    // unchanged.
    void insertObjectInResultsAtIndex(const std::shared_ptr<TestResult>& member, std::size_t index);
    std::vector<std::shared_ptr<TestAPIParameter>> testAPIParameters() const;
    void setTestAPIParameters(const std::vector<std::shared_ptr<TestAPIParameter>>& members);
    void addTestAPIParametersObject(const std::shared_ptr<TestAPIParameter>& member);
    void removeTestAPIParametersObject(const std::shared_ptr<TestAPIParameter>& member);
    void insertObjectInTestAPIParametersAtIndex(const std::shared_ptr<TestAPIParameter>& member, std::size_t index);
};

}  // namespace trelmo
