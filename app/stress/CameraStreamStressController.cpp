/*
 * Runs the camera stress iterations of one target camera, each on a randomly drawn profile that
 * can stream. startRunning collects the usable profiles and refuses to start without any; each
 * runIteration then draws from that list and hands the profile to a new test. The list and the
 * test maker are shared behind m_, and are copied out before use so that no iteration holds the
 * lock while it runs.
 */
#include "app/stress/CameraStreamStressController.h"

#include <algorithm>

#include "app/engine/Utilities.h"
#include "app/stress/StressOperationName.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCameraProfile.h"

namespace vetrix {

namespace op = StressOperationName;
using platform::foundation::Value;

std::shared_ptr<CameraStreamStressController> CameraStreamStressController::shared() {
    using Slot = SharedController<CameraStreamStressController>;
    static platform::foundation::ProcessWide<Slot> slot(
        [] {
            return Slot([] { return std::shared_ptr<CameraStreamStressController>(new CameraStreamStressController()); });
        },
        "camera stream stress controller", [](Slot& s) { s.renew(); });
    return slot->get();
}

bool CameraStreamStressController::startRunning() {
    return start([this] { return acc_ != nullptr; },
                 [this] {
                     // Has to finish before the lock below is taken, because collectProfiles locks
                     // m_ itself.
                     collectProfiles();
                     std::lock_guard lock(m_);
                     return !accProfiles_.empty();
                 });
}

void CameraStreamStressController::collectProfiles() {
    // Gathered in a local list, so the framework is asked without m_ held. Without a camera the
    // empty list replaces the old one.
    std::vector<ProfileRef> profiles;
    if (const auto camera = acc()) {
        for (const auto& profile : camera->cameraProfiles()) {
            if (profile && profile->streamControl()) profiles.push_back(profile);
        }
    }
    std::lock_guard lock(m_);
    accProfiles_ = std::move(profiles);
}

std::vector<CameraStreamStressController::ProfileRef> CameraStreamStressController::accProfiles() const {
    std::lock_guard lock(m_);
    return accProfiles_;
}

void CameraStreamStressController::setTestMakerForTesting(TestMaker maker) {
    std::lock_guard lock(m_);
    maker_ = std::move(maker);
}

std::vector<std::string> CameraStreamStressController::operationNames() const {
    return {op::kStartStream, op::kStopStream, op::kPerOperationTimes, op::kCombinedIterationTimes};
}

void CameraStreamStressController::addTargets(StressRunSettings& settings) const {
    if (const auto a = acc()) settings.set("accessory", Value(a->name()));
}

// The random index is capped at the last profile: with three profiles it is at most 2.
void CameraStreamStressController::runIteration(const IterationSettings& settings, const StressTest::Reply& reply) {
    TestMaker maker;
    std::vector<ProfileRef> profiles;
    {
        std::lock_guard lock(m_);
        maker = maker_;
        profiles = accProfiles_;
    }
    // The start refuses a camera without profiles, so the list is never empty here.
    const ProfileRef profile =
        profiles.empty() ? nullptr : profiles[std::min<std::size_t>(randomIndexBelow(profiles.size()), profiles.size() - 1)];
    const auto test = maker ? maker() : CameraStressTest::make();
    // The settings have to be in place first, as runWithProfile blocks through the whole
    // iteration.
    prepare(*test, settings);
    test->runWithProfile(profile, reply);
}

std::string CameraStreamStressController::subject() const {
    // Fetched once, so the check and the name concern the same camera even if the target changes
    // meanwhile.
    const auto a = acc();
    return a ? a->name() : "(null)";
}

}  // namespace vetrix
