#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/stress/AccessoryStressTest.h"
#include "app/stress/StressRunController.h"

namespace vetrix {

// Characteristic stress: per iteration, writes a new value to one characteristic and reads it
// back (AccessoryStressTest).  The characteristic is chosen among those both readable and
// writable, collected at the start: by characteristic, from characteristics() in turn, over a
// round-robin counter the whole process shares; by accessory, from all of acc()'s services, at
// random.  A start that collects none is refused.
//
//     auto c = AccessoryStressController::shared();
//     c->setHome(home); c->setCharacteristics({brightness, hue});
//     c->setNumIterations(100);
//     bool started = c->startRunningWithState(true);   // by characteristic
class AccessoryStressController final : public StressRunController {
public:
    using CharacteristicRef = AccessoryStressTest::CharacteristicRef;
    using TestMaker = std::function<std::shared_ptr<AccessoryStressTest>()>;

    static std::shared_ptr<AccessoryStressController> shared();

    // True: by characteristic (needs characteristics()); false: by accessory (needs acc()).
    bool startRunningWithState(bool byCharacteristic);

    // The characteristics the user picked, in order (empty at first).
    std::vector<CharacteristicRef> characteristics() const;
    void setCharacteristics(std::vector<CharacteristicRef> characteristics);
    // The label of the characteristic of the iteration in progress ("" before the first).
    std::string currentCharacteristic() const;

    // Gathers the readable and writable characteristics of the run's kind (replacing the last).
    void collectCharacteristics();
    // The characteristic of the next iteration; remembers its label as currentCharacteristic().
    CharacteristicRef getCharacteristic();
    // "accessory/service/type name".
    static std::string charName(const CharacteristicRef& characteristic);

    // Tests: how each iteration's test is made (nothing: AccessoryStressTest::make).
    void setTestMakerForTesting(TestMaker maker);
    // Tests: the round-robin counter as at the start of the process.
    static void resetRoundRobinForTesting();

private:
    AccessoryStressController() = default;

    std::vector<std::string> operationNames() const override;
    void addTargets(StressRunSettings& settings) const override;
    double guardTime(double timeout, double delay) const override { return 2 * timeout + 2 * delay; }
    const char* startText() const override { return "Starting Accessory Stress"; }
    const char* stopText() const override { return "Stopping Accessory Stress"; }
    void runIteration(const IterationSettings& settings, const StressTest::Reply& reply) override;
    std::string subject() const override;
    const char* failureText() const override { return "Failed to write"; }
    bool keepsMismatches() const override { return true; }

    // Behind m_.
    std::vector<CharacteristicRef> characteristics_;
    std::string currentCharacteristic_;
    bool runningChars_ = false;
    std::vector<CharacteristicRef> accCharacteristics_;
    TestMaker maker_;
};

}  // namespace vetrix
