/*
 * Drives repeated pairing iterations against one accessory and home, on top of the shared run
 * logic in StressRunController. The screens store name, accessory, home and code here beforehand;
 * startRunning checks them, and runIteration hands them to a new PairingStressTest each time.
 * These values sit behind m_ because they can be set while a run is reading them.
 */
#include "app/stress/PairingStressController.h"

#include "app/stress/StressOperationName.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"

namespace vetrix {

namespace op = StressOperationName;
using platform::foundation::Value;

std::shared_ptr<PairingStressController> PairingStressController::shared() {
    using Slot = SharedController<PairingStressController>;
    // The constructor is private, so the object is made with new inside this member function;
    // make_shared could not reach it.
    static platform::foundation::ProcessWide<Slot> slot(
        [] { return Slot([] { return std::shared_ptr<PairingStressController>(new PairingStressController()); }); },
        "pairing stress controller", [](Slot& s) { s.renew(); });
    return slot->get();
}

bool PairingStressController::startRunning() {
    // An empty setup code counts as missing, just like a null accessory or home.
    return start([this] { return acc_ && home_ && !setupCode_.empty(); }, [] { return true; });
}

std::string PairingStressController::accName() const {
    std::lock_guard lock(m_);
    return accName_;
}
void PairingStressController::setAccName(std::string name) {
    std::lock_guard lock(m_);
    accName_ = std::move(name);
}
void PairingStressController::setSetupCode(std::string code) {
    std::lock_guard lock(m_);
    setupCode_ = std::move(code);
}
bool PairingStressController::hasSetupCode() const {
    std::lock_guard lock(m_);
    return !setupCode_.empty();
}
std::string PairingStressController::setupCode() const {
    std::lock_guard lock(m_);
    return setupCode_;
}
void PairingStressController::setTestMakerForTesting(TestMaker maker) {
    std::lock_guard lock(m_);
    maker_ = std::move(maker);
}

std::vector<std::string> PairingStressController::operationNames() const {
    return {op::kPairAccessory, op::kUnpairAccessory, op::kPerOperationTimes, op::kCombinedIterationTimes};
}

// The iteration reports its read failures under "Read Value": the run keeps a list of them.
std::vector<std::string> PairingStressController::failureOnlyNames() const { return {op::kReadValue}; }

void PairingStressController::addTargets(StressRunSettings& settings) const {
    // Names are recorded, not the objects, and a target that is not set is left out of the
    // settings.
    if (const auto h = home()) settings.set("home", Value(h->name()));
    if (const auto a = acc()) settings.set("accessory", Value(a->name()));
}

void PairingStressController::runIteration(const IterationSettings& settings, const StressTest::Reply& reply) {
    TestMaker maker;
    std::string name, code;
    HomeRef target;
    {
        // Copies everything under one lock and releases it before the test runs, so setters are
        // not blocked for a whole iteration. A change made meanwhile takes effect from the next
        // iteration.
        std::lock_guard lock(m_);
        maker = maker_;
        name = accName_;
        code = setupCode_;
        target = home_;
    }
    const auto test = maker ? maker() : PairingStressTest::make();
    prepare(*test, settings);
    test->runWithAccessoryName(name, target, code, reply);
}

std::string PairingStressController::subject() const {
    const auto a = acc();
    return a ? a->name() : "(null)";
}

}  // namespace vetrix
