#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {
class Test;

// Record of the test store's entity "TestHeader"; accessors read and write the stored values
// (absent values are empty optionals).
class TestHeader : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "TestHeader";
    std::optional<bool> autoLogging() const;
    void setAutoLogging(std::optional<bool> value);
    std::optional<std::string> desc() const;
    void setDesc(std::optional<std::string> value);
    std::optional<bool> disabled() const;
    void setDisabled(std::optional<bool> value);
    std::optional<std::string> dumpLogFrequency() const;
    void setDumpLogFrequency(std::optional<std::string> value);
    std::optional<bool> dumpLogOnFail() const;
    void setDumpLogOnFail(std::optional<bool> value);
    std::optional<std::int64_t> failCount() const;
    void setFailCount(std::optional<std::int64_t> value);
    std::optional<std::string> handleFailureAs() const;
    void setHandleFailureAs(std::optional<std::string> value);
    std::optional<std::string> identifier() const;
    void setIdentifier(std::optional<std::string> value);
    std::optional<std::int64_t> index() const;
    void setIndex(std::optional<std::int64_t> value);
    std::optional<bool> isExpanded() const;
    void setIsExpanded(std::optional<bool> value);
    std::optional<std::int64_t> iterations() const;
    void setIterations(std::optional<std::int64_t> value);
    std::optional<std::int64_t> mmsResultsSent() const;
    void setMmsResultsSent(std::optional<std::int64_t> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::optional<std::string> notes() const;
    void setNotes(std::optional<std::string> value);
    std::optional<std::string> parentid() const;
    void setParentid(std::optional<std::string> value);
    std::optional<bool> readOnly() const;
    void setReadOnly(std::optional<bool> value);
    std::optional<std::int64_t> remainingIterations() const;
    void setRemainingIterations(std::optional<std::int64_t> value);
    std::optional<std::string> rootIdentifier() const;
    void setRootIdentifier(std::optional<std::string> value);
    std::optional<std::string> runIf() const;
    void setRunIf(std::optional<std::string> value);
    std::optional<platform::foundation::Date> startDate() const;
    void setStartDate(std::optional<platform::foundation::Date> value);
    std::optional<platform::foundation::Date> stopDate() const;
    void setStopDate(std::optional<platform::foundation::Date> value);
    std::optional<bool> stopOnFail() const;
    void setStopOnFail(std::optional<bool> value);
    std::optional<std::int64_t> stopOnFailCount() const;
    void setStopOnFailCount(std::optional<std::int64_t> value);
    std::optional<std::string> timeZone() const;
    void setTimeZone(std::optional<std::string> value);
    std::optional<std::int64_t> type() const;
    void setType(std::optional<std::int64_t> value);
    std::optional<double> version() const;
    void setVersion(std::optional<double> value);
    std::optional<std::string> carrierBundleVersion() const;
    void setCarrierBundleVersion(std::optional<std::string> value);
    std::shared_ptr<Test> test() const;
    void setTest(const std::shared_ptr<Test>& member);

    // Node kinds (bits of `type`) and the result predicates.  A missing test, result list, last
    // result or result number reads as code 0; codes compare as unsigned.
    bool isGroup() const;
    bool isStep() const;
    bool isDisabled() const;
    bool hasResults() const;
    bool hasOverallResult() const;
    bool didOverallResultPass() const;
    bool didOverallResultFail() const;
    bool didOverallResultSkip() const;
    bool didOverallResultWarn() const;
    bool overallResultDidNotFailOrSkip() const;
    bool overallResultDidNotPassOrWarn() const;
    bool lastResultDidPass() const;
    bool lastResultDidFail() const;
    bool lastResultDidFailVerification() const;
    bool lastResultDidSkip() const;
    bool lastResultDidWarn() const;
    bool lastResultDidNotPassOrWarn() const;
    bool lastResultDidNotFailOrSkip() const;
    bool handleFailureAsWarning() const;

private:
    std::uint32_t overallResult() const;
    std::uint32_t lastResult() const;
};

}  // namespace trelmo
