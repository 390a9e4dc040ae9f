/*
 * Carries out one write-and-read-back iteration on a characteristic and decides whether the value
 * survived it. The run's worker goes through runWithCharacteristic step by step and blocks on a
 * semaphore after each request, while the framework's completions fill in the shared record and
 * flags behind m_ and then signal. The write's outcome steers the read: after a write error or
 * timeout the value read is no longer judged. Completions copy what they need under the lock and
 * call the reporter after releasing it.
 */
#include "app/stress/AccessoryStressTest.h"

#include <cmath>
#include <optional>

#include "app/stress/Model.h"
#include "app/stress/StressOperationName.h"
#include "app/stress/StressTestReporter.h"
#include "app/stress/StressValues.h"
#include "platform/foundation/Error.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"

namespace vetrix {

namespace op = StressOperationName;
using platform::dispatch::Semaphore;
using platform::foundation::Error;

namespace {

constexpr const char* kWriteErrorReason = "Received error when writing";
constexpr const char* kReadErrorReason = "Received error when reading";
constexpr const char* kMismatchReason = "Characteristic returned unexpected value";

// Without metadata or a format this is false, so matches then accepts equal values only.
bool isFloatFormat(const AccessoryStressTest::CharacteristicRef& c) {
    const auto& metadata = c->metadata();
    return metadata && metadata->format == platform::home::DXCharacteristicMetadataFormatFloat;
}

// An empty value stands for a missing step; matches reads it as 0, which leaves no tolerance.
platform::foundation::Value stepOf(const AccessoryStressTest::CharacteristicRef& c) {
    const auto& metadata = c->metadata();
    return metadata && metadata->stepValue ? *metadata->stepValue : platform::foundation::Value();
}

}  // namespace

std::string AccessoryStressTest::characteristicLabel(const CharacteristicRef& c) {
    const auto service = c->service();
    const auto accessory = service ? service->accessory() : nullptr;
    return (accessory ? accessory->name() : "(null)") + "/" + (service ? service->name() : "(null)") + "/" +
           Model::translateType(c->characteristicType(), c);
}

AccessoryStressTest::AccessoryStressTest() : StressTest({op::kReadValue, "readTime", "writeTime"}) {}

std::shared_ptr<AccessoryStressTest> AccessoryStressTest::make() {
    return std::shared_ptr<AccessoryStressTest>(new AccessoryStressTest());
}

// Example for a float format with step 0.5: the tolerance is 0.05, so 21.5 written and 21.52 read
// match, while 21.6 does not. The comparison is strict, so with a step of 0 even a difference of 0
// fails here, and equality has to be found by the first test.
bool AccessoryStressTest::matches(const Value& written, const Value& read, bool isFloat, const Value& step) {
    if (stressvalues::sameValue(written, read)) return true;
    if (!isFloat) return false;
    const auto v = written.number(), w = read.number();
    if (!v || !w) return false;
    const float fv = stressvalues::toFloat(*v), fw = stressvalues::toFloat(*w);
    const float fs = stressvalues::toFloat(step.numberOr(0));
    const float difference = std::fabs(fv - fw);
    return difference < fs / 10.0f;
}

void AccessoryStressTest::runWithCharacteristic(const CharacteristicRef& characteristic, const Reply& reply) {
    // Fresh semaphores for the iteration. Each completion captures the one it has to signal, so a
    // late completion cannot wake a wait on a semaphore made after it.
    writeEngine_ = Semaphore::make();
    readEngine_ = Semaphore::make();
    // Drawn once and used for both steps, as the read has to be compared with exactly what was
    // written.
    const Value target = Model::sharedInstance().getNewValue(characteristic);

    platform::foundation::Dictionary first{{"characteristic", Value(characteristicLabel(characteristic))}};
    if (const auto& metadata = characteristic->metadata(); metadata && metadata->format)
        first["format"] = Value(*metadata->format);
    beginRecord(std::move(first), {"characteristic", "format"});

    runSingleWriteTestForCharacteristic(characteristic, target);
    awaitOperation(*writeEngine_, op::kWriteValue, [this] {
        // The two flags serve different steps: writeTimeOut_ keeps the time of a late write out of
        // the result store, and writeIssueOccurred_ tells the read not to judge the value.
        writeTimeOut_ = true;
        writeIssueOccurred_ = true;
    });
    pause();

    runSingleReadTestForCharacteristic(characteristic, target);
    // A read completion that finds this flag set still records its time, but neither judges the
    // value nor reports anything.
    awaitOperation(*readEngine_, op::kReadValue, [this] { readTimeOut_ = true; });
    pause();

    replyWithRecord(reply);
}

void AccessoryStressTest::runSingleWriteTestForCharacteristic(const CharacteristicRef& characteristic,
                                                             const Value& value) {
    {
        // The record is shared with the completions, which run while the worker goes on.
        std::lock_guard lock(m_);
        record_.write("target", value);
    }
    const auto start = startTime();
    // The completion owns the test, so a late one still finds it alive after the worker has
    // replied and let go of it.
    auto test = selfAs<AccessoryStressTest>();
    characteristic->writeValue(value, [test, start, signal = writeEngine_](std::optional<Error> error) {
        const double interval = secondsSince(start);
        const std::optional<std::string> errorText =
            error ? std::optional<std::string>(Model::translate(error)) : std::nullopt;
        std::optional<StressIterationRecord> failure;
        bool addTime = false;
        {
            std::lock_guard lock(test->m_);
            test->writeInterval_ = interval;
            test->record_.write("writeTime", Value(interval));
            if (errorText) {
                test->writeIssueOccurred_ = true;
                test->record_.writeError("writeError", *errorText, kWriteErrorReason);
                // A copy, so that the report below can be made without the lock while the record
                // may go on changing.
                failure = test->record_;
            } else {
                // A write that succeeds after the timeout has its time recorded, but not added to
                // the results.
                addTime = !test->writeTimeOut_;
            }
        }
        if (failure) test->reportFailure(*failure, op::kWriteValue);
        if (addTime) StressTestReporter::shared().addTimeResult(interval, op::kWriteValue);
        // Signalled last, so that a worker still waiting goes on only when the record and the
        // reports are done.
        signal->signal();
    });
}

void AccessoryStressTest::runSingleReadTestForCharacteristic(const CharacteristicRef& characteristic,
                                                            const Value& expected) {
    const auto start = startTime();
    auto test = selfAs<AccessoryStressTest>();
    characteristic->readValueWithCompletionHandler([test, characteristic, expected, start,
                                                    signal = readEngine_](std::optional<Error> error) {
        // Measured before the error is translated and the value fetched, so that their cost is not
        // counted as read time.
        const double t = secondsSince(start);
        const std::optional<std::string> errorText =
            error ? std::optional<std::string>(Model::translate(error)) : std::nullopt;
        // What the characteristic holds now, and whether it is the value written; taken before the
        // test's lock, as it asks the framework.
        const Value current = characteristic->value();
        const bool same = matches(expected, current, isFloatFormat(characteristic), stepOf(characteristic));

        std::optional<StressIterationRecord> failure, mismatch;
        std::optional<double> combined;
        bool addRead = false;
        {
            std::lock_guard lock(test->m_);
            test->record_.write("readTime", Value(t));
            if (test->readTimeOut_) {
                // Too late: the run has gone on without it.
            } else if (errorText) {
                test->record_.set("readError", Value(*errorText));
                test->record_.set("success", Value("NO"));
                test->record_.set("failureReason", Value(kReadErrorReason));
                test->record_.append("success");
                test->record_.append("readError");
                test->record_.append("failureReason");
                failure = test->record_;
            } else {
                addRead = true;
                // With a good write the combined time is the sum of both operations, without the
                // pause between them: 0.4 s for the write and 0.25 s for the read give 0.65 s. It
                // is added even when the values differ. After a write problem success_ is left as
                // it was, since the characteristic may never have received the target.
                if (!test->writeIssueOccurred_) {
                    combined = test->writeInterval_ + t;
                    test->success_ = same;
                }
                test->record_.set("success", Value(test->success_ ? "YES" : "NO"));
                // A write problem takes this branch too, so the same iteration is not reported a
                // second time as a mismatch.
                if (test->success_ || test->writeIssueOccurred_) {
                    test->record_.append("success");
                } else {
                    test->record_.set("failureReason", Value(kMismatchReason));
                    test->record_.set("newValue", Value(current.description()));
                    test->record_.append("success");
                    test->record_.append("newValue");
                    test->record_.appendIfMissing("failureReason");
                    mismatch = test->record_;
                }
            }
        }
        // The reporter and the report methods are called with m_ released; the copies taken above
        // decide which of them apply.
        if (failure) test->reportFailure(*failure, op::kReadValue);
        if (addRead) StressTestReporter::shared().addTimeResult(t, op::kReadValue);
        if (combined) StressTestReporter::shared().addTimeResult(*combined, op::kCombinedIterationTimes);
        if (mismatch) test->reportMismatch(*mismatch);
        signal->signal();
    });
}

}  // namespace vetrix
