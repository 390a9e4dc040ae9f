#pragma once

#include <cstdint>

#include "framework/store/records/TestHeaderRecord.h"

namespace trelmo {

// Record of the test store's entity "TestHeader": the accessors generated from the model
// (TestHeaderRecord) and the methods below.
class TestHeader : public TestHeaderRecord {
public:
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
