#pragma once

#include <memory>
#include <optional>

#include "app/stress/StressTest.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/Error.h"
#include "platform/home/DXCameraStreamControl.h"
#include "platform/home/DXForward.h"

namespace vetrix {

// One iteration of a camera stream stress run: starts the stream of a camera profile, waits for
// it to start, pauses, stops it, waits for it to stop and pauses again.  The start and the stop
// are timed, checked against the thresholds and added to the result store ("Start Stream", "Stop
// Stream", their sum under "Combined Iteration Times").  A stream that stops before the iteration
// asks it to, and a stop that ends with an error, are failures; a stop the framework reports as
// cancelled (DXErrorOperationCancelled) makes the iteration unsuccessful without a report.
//
// The test becomes the delegate of the profile's stream control, replacing the previous
// iteration's test: a stopped event of an earlier iteration that arrives after this one began is
// heard here, as a stream that stopped before the stop step.
//
//     auto test = CameraStressTest::make();
//     test->setTimeout(10); test->setDelay(2); test->setDelegate(controller);
//     test->runWithProfile(camera->cameraProfiles().front(), [](const StressIterationRecord& r, int32_t n, bool ok) {...});
class CameraStressTest : public StressTest, public platform::home::DXCameraStreamControlDelegate {
public:
    using ProfileRef = std::shared_ptr<platform::home::DXCameraProfile>;
    using StreamControlRef = std::shared_ptr<platform::home::DXCameraStreamControl>;
    using Error = platform::foundation::Error;

    static std::shared_ptr<CameraStressTest> make();

    // The iteration, on the run's worker; calls the reply once, as its last step.  A profile
    // without a stream control (a camera that cannot stream) is asked for nothing: its start
    // wait runs out.
    virtual void runWithProfile(const ProfileRef& profile, const Reply& reply);
    // Requests the start and waits for the started event.
    void startStreamWithProfile(const ProfileRef& profile);
    // Requests the stop when the stream is starting or streaming, and waits for the stopped event
    // unless the start went wrong.
    void stopStreamWithProfile(const ProfileRef& profile);

    // The stream control's events, on the framework's queue.
    void cameraStreamControlDidStartStream(const StreamControlRef& control) override;
    void cameraStreamControlDidStopStreamWithError(const StreamControlRef& control,
                                                   std::optional<Error> error) override;

    bool success() const;

protected:
    // Tests make iterations of their own that reply late or never.
    CameraStressTest();

private:
    std::shared_ptr<platform::dispatch::Semaphore> startEngine_ = platform::dispatch::Semaphore::make();
    std::shared_ptr<platform::dispatch::Semaphore> stopEngine_ = platform::dispatch::Semaphore::make();
    // Behind m_:
    platform::dispatch::Clock::TimePoint startTest_{};
    bool wantToStop_ = false;
    bool problemStarting_ = false;
    double startInterval_ = 0;
    bool startTimeout_ = false;
    bool stopTimeout_ = false;
};

}  // namespace vetrix
