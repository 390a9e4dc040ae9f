#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/stress/PairingStressTest.h"
#include "app/stress/StressRunController.h"

namespace vetrix {

// Pairing stress: per iteration, finds the unpaired accessory called accName(), pairs it into
// home() with setupCode(), reads from it and removes it again (PairingStressTest).  The setup
// code goes to the test and nowhere else: no settings record, log line or report holds it.
//
//     auto c = PairingStressController::shared();
//     c->setHome(home); c->setAcc(lamp); c->setAccName("Lamp"); c->setSetupCode(code);
//     c->setNumIterations(10); c->setDelegate(screen);
//     bool started = c->startRunning();
class PairingStressController final : public StressRunController {
public:
    using TestMaker = std::function<std::shared_ptr<PairingStressTest>()>;

    static std::shared_ptr<PairingStressController> shared();

    // Needs acc(), home() and a setup code.
    bool startRunning();

    std::string accName() const;
    void setAccName(std::string name);
    void setSetupCode(std::string code);
    bool hasSetupCode() const;
    // The code as entered; kept in memory only (screens show it masked).
    std::string setupCode() const;

    // Tests: how each iteration's test is made (nothing: PairingStressTest::make).
    void setTestMakerForTesting(TestMaker maker);

private:
    PairingStressController() = default;

    std::vector<std::string> operationNames() const override;
    std::vector<std::string> failureOnlyNames() const override;
    void addTargets(StressRunSettings& settings) const override;
    double guardTime(double timeout, double delay) const override { return 5 * timeout + 3 * delay; }
    const char* startText() const override { return "Starting Pairing Stress"; }
    const char* stopText() const override { return "Stopping Pairing Stress"; }
    void runIteration(const IterationSettings& settings, const StressTest::Reply& reply) override;
    std::string subject() const override;
    const char* failureText() const override { return "Failed pairing"; }

    // Behind m_.
    std::string accName_;
    std::string setupCode_;
    TestMaker maker_;
};

}  // namespace vetrix
