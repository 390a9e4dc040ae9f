/*
 * Starts and stops a camera stream once and works out from the framework's events how each step
 * ended. The worker walks through start, pause, stop, pause and reply, waiting on one semaphore
 * per step, while the events arrive on another queue. Both sides meet in the flags behind m_:
 * wantToStop_ tells whether a stopped event was asked for, and problemStarting_ whether the start
 * has already gone wrong. Events update the record under the lock, then report, and signal the
 * waiting step last.
 */
#include "app/stress/CameraStressTest.h"

#include <string>

#include "app/engine/EngineLog.h"
#include "app/stress/StressOperationName.h"
#include "app/stress/StressTestReporter.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXConstants.h"

namespace vetrix {

namespace op = StressOperationName;
using platform::foundation::Value;
using platform::home::DXCameraStreamState;

namespace {

constexpr const char* kCameraUnexpectedErrorReason = "Unexpected error";
constexpr const char* kCameraCancelledReason = "Operation Cancelled";
constexpr const char* kCameraStoppedEarlyReason = "Stopped stream unexpectedly.";
constexpr const char* kCameraStoppedEarlyWithoutErrorReason = "Stopped stream unexpectedly with nil error.";

// An error as the camera iteration records it: "<domain> code <code>".
std::string cameraErrorEntry(const platform::foundation::Error& error) {
    return error.domain + " code " + std::to_string(error.code);
}

// Null for a missing profile as well as for one without a stream control, so callers need a single
// check.
CameraStressTest::StreamControlRef cameraStreamControlOf(const CameraStressTest::ProfileRef& profile) {
    return profile ? profile->streamControl() : nullptr;
}

}  // namespace

CameraStressTest::CameraStressTest() : StressTest({op::kStartStream, "startTime", "stopTime"}) {}

std::shared_ptr<CameraStressTest> CameraStressTest::make() {
    return std::shared_ptr<CameraStressTest>(new CameraStressTest());
}

bool CameraStressTest::success() const {
    std::lock_guard lock(m_);
    return success_;
}

void CameraStressTest::runWithProfile(const ProfileRef& profile, const Reply& reply) {
    consoleLog("Running test#" + std::to_string(testCount()));
    platform::foundation::Dictionary first;
    // The field is left out when the profile or its accessory is gone.
    if (const auto accessory = profile ? profile->accessory() : nullptr) first["accessory"] = Value(accessory->name());
    beginRecord(std::move(first), {"accessory"});
    // The record and the signals are ready before the test hears any event: one of an earlier
    // iteration may arrive as soon as this test is the delegate.
    if (const auto control = cameraStreamControlOf(profile)) control->setDelegate(selfAs<CameraStressTest>());

    startStreamWithProfile(profile);
    pause();
    stopStreamWithProfile(profile);
    pause();

    replyWithRecord(reply);
}

void CameraStressTest::startStreamWithProfile(const ProfileRef& profile) {
    {
        std::lock_guard lock(m_);
        // While this is false, a stopped event counts as a stream that ended too early.
        wantToStop_ = false;
    }
    consoleLog("Starting stream #" + std::to_string(testCount()));
    {
        std::lock_guard lock(m_);
        // Set before the request, as the started event measures from it and may come at once. The
        // lock is released again before startStream, so such an event can take it.
        startTest_ = startTime();
    }
    if (const auto control = cameraStreamControlOf(profile)) control->startStream();
    awaitOperation(*startEngine_, op::kStartStream, [this] {
        // problemStarting_ keeps the stop step from waiting for an event, and startTimeout_ keeps
        // the time of a late start out of the result store.
        problemStarting_ = true;
        startTimeout_ = true;
    });
}

void CameraStressTest::stopStreamWithProfile(const ProfileRef& profile) {
    {
        std::lock_guard lock(m_);
        // Set before the state is read and the stop requested, so that a stopped event from here
        // on is taken as the answer to the stop.
        wantToStop_ = true;
    }
    const auto control = cameraStreamControlOf(profile);
    const auto state = control ? control->streamState() : DXCameraStreamState{};
    // A stream in any other state has nothing to stop, and waiting for its stopped event would
    // only run into the timeout. One that is still starting, for instance after a start timeout,
    // is stopped too.
    if (state != DXCameraStreamState::Streaming && state != DXCameraStreamState::Starting) {
        consoleLog("Stream #" + std::to_string(testCount()) + " did not start");
        return;
    }
    consoleLog("Stopping stream #" + std::to_string(testCount()));
    {
        std::lock_guard lock(m_);
        // The same field now times the stop; the length of the start is kept in startInterval_.
        startTest_ = startTime();
    }
    control->stopStream();
    bool awaited = false;
    {
        std::lock_guard lock(m_);
        // Copied under the lock, since an event may set the flag at this moment; the wait itself
        // must not hold m_, which the stopped event needs.
        awaited = !problemStarting_;
    }
    if (awaited) awaitOperation(*stopEngine_, op::kStopStream, [this] { stopTimeout_ = true; });
}

void CameraStressTest::cameraStreamControlDidStartStream(const StreamControlRef& control) {
    (void)control;
    consoleLog("Stream Started");
    std::optional<double> addTime;
    {
        std::lock_guard lock(m_);
        startInterval_ = secondsSince(startTest_);
        // A start that comes after the timeout is recorded, but not added to the results.
        if (!startTimeout_) addTime = startInterval_;
        record_.write("startTime", Value(startInterval_));
    }
    if (addTime) StressTestReporter::shared().addTimeResult(*addTime, op::kStartStream);
    startEngine_->signal();
}

void CameraStressTest::cameraStreamControlDidStopStreamWithError(const StreamControlRef& control,
                                                                 std::optional<Error> error) {
    (void)control;
    consoleLog("Stream Stopped: " + enginelog::describe(error));
    std::optional<StressIterationRecord> failure;
    const char* failedOperation = nullptr;
    std::optional<double> stopTime, combined;
    std::shared_ptr<platform::dispatch::Semaphore> release;
    {
        std::lock_guard lock(m_);
        // Counted from the latest request: the stop once it has been made, otherwise the start.
        const double t = secondsSince(startTest_);
        // Tested first: the start has already been judged, so the event that ends such a stream
        // changes nothing in the record, even during the stop step.
        if (problemStarting_) {
            release = stopEngine_;
        } else if (wantToStop_) {
            record_.write("stopTime", Value(t));
            if (error) record_.write("stopError", Value(cameraErrorEntry(*error)));
            // No error and an error with code 0 are treated alike, as a clean stop.
            const std::int64_t code = error ? error->code : 0;
            // A cancelled stop is written to the record as unsuccessful, but leaves failure empty,
            // so nothing is reported.
            if (code == platform::home::DXErrorOperationCancelled) {
                record_.set("success", Value("NO"));
                record_.set("failureReason", Value(kCameraCancelledReason));
                record_.append("success");
                record_.append("failureReason");
            } else if (code != 0) {
                record_.set("success", Value("NO"));
                record_.set("failureReason", Value(kCameraUnexpectedErrorReason));
                record_.append("success");
                record_.appendIfMissing("failureReason");
                failure = record_;
                failedOperation = op::kStopStream;
            } else {
                // Example: a start of 1.5 s and a stop of 0.5 s add 0.5 to the stop times and 2.0
                // to the combined ones. After a start timeout the stop time alone is added, and
                // after a stop timeout neither is.
                if (!stopTimeout_) {
                    stopTime = t;
                    if (!startTimeout_) combined = startInterval_ + t;
                }
                record_.write("success", Value("YES"));
                success_ = true;
            }
            release = stopEngine_;
        } else {
            // The stream ended before the stop step: while starting, or (an event of an earlier
            // iteration) before this one asked for anything.
            problemStarting_ = true;
            // Here the field holds how long the stream lasted before it ended, not how long it
            // took to start.
            record_.write("startTime", Value(t));
            if (error) {
                record_.writeError("startError", cameraErrorEntry(*error), kCameraStoppedEarlyReason);
            } else {
                record_.write("failureReason", Value(kCameraStoppedEarlyWithoutErrorReason));
            }
            record_.write("success", Value("NO"));
            failure = record_;
            failedOperation = op::kStartStream;
            // Wakes the start wait at once instead of leaving it to run into its timeout.
            release = startEngine_;
        }
    }
    if (failure) reportFailure(*failure, failedOperation);
    if (stopTime) StressTestReporter::shared().addTimeResult(*stopTime, op::kStopStream);
    if (combined) StressTestReporter::shared().addTimeResult(*combined, op::kCombinedIterationTimes);
    // Each branch above has chosen a semaphore, so this is not null.
    release->signal();
}

}  // namespace vetrix
