#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/stress/CameraStressTest.h"
#include "app/stress/StressRunController.h"

namespace vetrix {

// Camera stream stress: per iteration, starts and stops a stream of one of the target camera's
// stream-capable profiles, drawn at random (CameraStressTest).  A camera without such a profile
// refuses the start.
//
//     auto c = CameraStreamStressController::shared();
//     c->setAcc(camera); c->setDurationMode(true); c->setTimeDuration(3600);
//     bool started = c->startRunning();
class CameraStreamStressController final : public StressRunController {
public:
    using ProfileRef = CameraStressTest::ProfileRef;
    using TestMaker = std::function<std::shared_ptr<CameraStressTest>()>;

    static std::shared_ptr<CameraStreamStressController> shared();

    // Needs acc() with a profile that can stream.
    bool startRunning();
    // The profiles of acc() that have a stream control, in the accessory's order, as the last
    // start collected them.
    void collectProfiles();
    std::vector<ProfileRef> accProfiles() const;

    // Tests: how each iteration's test is made (nothing: CameraStressTest::make).
    void setTestMakerForTesting(TestMaker maker);

private:
    CameraStreamStressController() = default;

    std::vector<std::string> operationNames() const override;
    void addTargets(StressRunSettings& settings) const override;
    double guardTime(double timeout, double delay) const override { return 2 * timeout + 2 * delay; }
    const char* startText() const override { return "Starting Camera Stream Stress"; }
    const char* stopText() const override { return "Stopping Camera Stream Stress"; }
    void runIteration(const IterationSettings& settings, const StressTest::Reply& reply) override;
    std::string subject() const override;
    const char* failureText() const override { return "Failed to stream"; }

    // Behind m_.
    std::vector<ProfileRef> accProfiles_;
    TestMaker maker_;
};

}  // namespace vetrix
