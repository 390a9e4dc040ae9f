/*
 * Finds devices that can be paired and keeps the list of accessories made for them. Starting a
 * search offers each discoverable device to deviceAvailableLocked, which sets a timer for its
 * discovery delay; when the timer fires, the device is checked again, listed and reported to the
 * delegate. deviceGoneLocked takes it off the list. The list, the searching flag and the session
 * number are guarded by frameworkMutex(), which callers of the Locked methods must already hold.
 */
#include "platform/home/DXAccessoryBrowser.h"

#include <algorithm>

#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {

namespace {

// Searches started and not stopped, by every browser there has been (guarded by frameworkMutex()).
std::int64_t unstoppedSearches = 0;

}  // namespace

std::int64_t DXAccessoryBrowser::searchesNotStopped() {
    std::lock_guard lock(frameworkMutex());
    return unstoppedSearches;
}

std::shared_ptr<DXAccessoryBrowser> DXAccessoryBrowser::make(std::shared_ptr<DeviceWorld> world) {
    auto browser = std::shared_ptr<DXAccessoryBrowser>(new DXAccessoryBrowser());
    browser->world_ = world ? std::move(world) : processDeviceWorld();
    return browser;
}

std::shared_ptr<DXAccessoryBrowserDelegate> DXAccessoryBrowser::delegate() const {
    std::lock_guard lock(frameworkMutex());
    return delegate_.lock();
}

void DXAccessoryBrowser::setDelegate(std::weak_ptr<DXAccessoryBrowserDelegate> delegate) {
    std::lock_guard lock(frameworkMutex());
    delegate_ = std::move(delegate);
}

void DXAccessoryBrowser::startSearchingForNewAccessories() {
    auto& sim = *world_;
    std::lock_guard lock(frameworkMutex());
    // A second start during a search changes nothing: the list stays and the search is counted
    // once.
    if (searching_) return;
    // Set before the loop below, because deviceAvailableLocked turns every device away while no
    // search is on.
    searching_ = true;
    ++unstoppedSearches;
    // Makes timers of an earlier search stale: one set in session 4 that fires in session 5 does
    // nothing, even though a search is on again.
    ++session_;
    discovered_.clear();
    sim.addBrowser(weak_from_this());
    for (const auto& id : sim.deviceIdentifiers()) {
        if (sim.discoverableLocked(id)) deviceAvailableLocked(id);
    }
}

// Leaves the discovered list readable until the next start clears it. Only a running search is
// taken off the count, so a repeated stop cannot push it below the truth.
void DXAccessoryBrowser::stopSearchingForNewAccessories() {
    std::lock_guard lock(frameworkMutex());
    if (searching_) --unstoppedSearches;
    searching_ = false;
}

std::vector<std::shared_ptr<DXAccessory>> DXAccessoryBrowser::discoveredAccessories() const {
    std::lock_guard lock(frameworkMutex());
    return discovered_;
}

void DXAccessoryBrowser::deviceAvailableLocked(const std::string& deviceId) {
    if (!searching_) return;
    if (std::any_of(discovered_.begin(), discovered_.end(),
                    [&](const auto& a) { return a->deviceIdentifier() == deviceId; }))
        return;
    auto description = world_->description(deviceId);
    if (!description) return;
    auto delay = description->discoveryDelay;
    // Weak, so that a waiting timer does not keep a dropped browser alive.
    std::weak_ptr<DXAccessoryBrowser> weak = weak_from_this();
    std::uint64_t session = session_;
    auto found = [weak, session, deviceId] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<DXAccessory> accessory;
        {
            std::lock_guard lock(frameworkMutex());
            auto& s = *self->world_;
            if (!self->searching_ || self->session_ != session || !s.discoverableLocked(deviceId)) return;
            // Needed again: a device offered twice before its first timer fires passes the earlier
            // check both times, as it is not in the list yet.
            if (std::any_of(self->discovered_.begin(), self->discovered_.end(),
                            [&](const auto& a) { return a->deviceIdentifier() == deviceId; }))
                return;
            auto d = s.description(deviceId);
            if (!d) return;
            accessory = DXAccessory::make(*d, foundation::text::uuidString(), d->name, self->world_);
            self->discovered_.push_back(accessory);
        }
        // Called after the lock's scope has ended, so the delegate's code does not run while this
        // function holds frameworkMutex().
        if (auto delegate = self->delegate()) delegate->accessoryBrowserDidFindNewAccessory(self, accessory);
    };
    // Even with no delay, a find comes later than the call that started the search: a timer, so
    // that a clock that fires timers when idle delivers it once the searcher has looked and waits.
    frameworkQueue()->after(delay, std::move(found));
}

void DXAccessoryBrowser::deviceGoneLocked(const std::string& deviceId) {
    // Moves the accessories to drop behind those that stay, both in their old order. One that has
    // joined a home stays listed although its device is gone.
    auto gone = std::stable_partition(discovered_.begin(), discovered_.end(), [&](const auto& a) {
        return a->deviceIdentifier() != deviceId || a->home() != nullptr;
    });
    std::vector<std::shared_ptr<DXAccessory>> removed(gone, discovered_.end());
    discovered_.erase(gone, discovered_.end());
    // The list has been cleaned even when no search is on; only the report is left out.
    if (removed.empty() || !searching_) return;
    auto self = shared_from_this();
    frameworkQueue()->async([self, removed] {
        auto delegate = self->delegate();
        if (!delegate) return;
        for (const auto& a : removed) delegate->accessoryBrowserDidRemoveNewAccessory(self, a);
    });
}

}  // namespace platform::home
