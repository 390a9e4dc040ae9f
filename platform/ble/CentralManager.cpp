/*
 * Creates centrals and carries the radio's state to their delegates. make() attaches a new manager
 * to the shared Radio, which at once passes it the current state through radioSwitched(); later
 * switches come the same way. Each report hops to the manager's queue before the state is stored
 * and the delegate told.
 */
#include "platform/ble/CentralManager.h"

#include <atomic>

#include "platform/foundation/ProcessWide.h"

namespace platform::ble {

namespace {

std::atomic<bool> gManagersRefused{false};
const foundation::TestResetRegistration kResetManagerRefusal("platform.ble central manager refusal",
                                                             [] { gManagersRefused.store(false); });

}  // namespace

void CentralManager::setCreationRefused(bool refused) { gManagersRefused.store(refused); }

std::shared_ptr<CentralManager> CentralManager::make(std::weak_ptr<CentralManagerDelegate> delegate,
                                                     std::shared_ptr<dispatch::Queue> queue) {
    if (gManagersRefused.load()) return nullptr;
    if (!queue) queue = dispatch::Queue::main();
    std::shared_ptr<CentralManager> manager(new CentralManager(std::move(delegate), std::move(queue)));
    // The shared_ptr must own the manager before this call, because radioSwitched() relies on
    // weak_from_this().
    Radio::shared().attach(manager);
    return manager;
}

void CentralManager::radioSwitched(CentralManagerState state) {
    queue_->async([weak = weak_from_this(), state] {
        auto self = weak.lock();
        if (!self) return;
        self->state_.store(static_cast<std::int64_t>(state));
        if (auto delegate = self->delegate_.lock()) delegate->centralManagerDidUpdateState(self);
    });
}

}  // namespace platform::ble
