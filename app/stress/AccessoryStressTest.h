#pragma once

#include <memory>

#include "app/stress/StressTest.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"

namespace vetrix {

// One iteration of a characteristic stress run: writes a new value to a characteristic, reads
// it back and compares.  Both operations are timed, checked against the thresholds and added to
// the result store ("Write Value", "Read Value", their sum under "Combined Iteration Times").
//
//     auto test = AccessoryStressTest::make();
//     test->setTimeout(10); test->setDelegate(controller); test->setThresholds(thresholds);
//     test->runWithCharacteristic(characteristic, [](const StressIterationRecord& r, int32_t n, bool ok) {...});
class AccessoryStressTest : public StressTest {
public:
    using CharacteristicRef = std::shared_ptr<platform::home::DXCharacteristic>;
    using Value = platform::foundation::Value;

    static std::shared_ptr<AccessoryStressTest> make();

    // The iteration, on the run's worker: write, wait, pause, read back, wait, pause, reply.
    virtual void runWithCharacteristic(const CharacteristicRef& characteristic, const Reply& reply);
    // Writes "target" and requests the write of `value`; returns at once.
    void runSingleWriteTestForCharacteristic(const CharacteristicRef& characteristic, const Value& value);
    // Requests the read; the completion compares the value read with `expected`.  Returns at once.
    void runSingleReadTestForCharacteristic(const CharacteristicRef& characteristic, const Value& expected);

    // "accessory/service/type name": the accessory's and the service's names and the type's
    // display name; "(null)" for a part the framework no longer has.
    static std::string characteristicLabel(const CharacteristicRef& characteristic);

    // Whether `read` counts as the value `written`: equal as values of the platform (numbers by
    // value across kinds, a boolean as 0 or 1, texts by characters, data by bytes), or, for the
    // float format, closer than a tenth of `step` in 32-bit arithmetic (no step: only when equal).
    static bool matches(const Value& written, const Value& read, bool isFloat, const Value& step);

protected:
    // Tests make iterations of their own that reply late or never.
    AccessoryStressTest();

private:
    std::shared_ptr<platform::dispatch::Semaphore> writeEngine_;
    std::shared_ptr<platform::dispatch::Semaphore> readEngine_;
    // Behind m_:
    bool writeIssueOccurred_ = false;
    bool writeTimeOut_ = false;
    bool readTimeOut_ = false;
    double writeInterval_ = 0;
};

}  // namespace vetrix
