/*
 * Keeps two tables of accessories, paired and discovered, and derives one combined list from them.
 * Paired entries come from the home framework's callbacks, discovered ones from explicit insert
 * and remove calls. Each path changes its table and rebuilds the list within one hold of the
 * mutex, so a reader never sees a list that lags behind a finished change.
 */
#include "app/run/DMAccessoryManager.h"

#include "platform/foundation/ProcessWide.h"

namespace vetrix {

using platform::home::DXHome;
using platform::home::DXHomeManager;

namespace {

// The mutex guards the pointer itself, both when it is first filled and when it is reset; the
// registry's contents have their own mutex.
struct SharedRegistry {
    std::mutex m;
    std::shared_ptr<DMAccessoryManager> registry;
};

// The function passed in drops the registry under the holder's lock. Once it has run, the next
// sharedManager() call makes a new one.
SharedRegistry& shared() {
    static platform::foundation::ProcessWide<SharedRegistry> s("accessory registry", [](SharedRegistry& r) {
        std::lock_guard lock(r.m);
        r.registry.reset();
    });
    return *s;
}

}  // namespace

// The lock is held through make(), so two threads making the first call at once get the same
// registry.
std::shared_ptr<DMAccessoryManager> DMAccessoryManager::sharedManager() {
    auto& s = shared();
    std::lock_guard lock(s.m);
    if (!s.registry) s.registry = make();
    return s.registry;
}

// The registry has to exist first, since the home manager takes it as its delegate. Plain new is
// used because the constructor is private and std::make_shared could not reach it.
std::shared_ptr<DMAccessoryManager> DMAccessoryManager::make() {
    std::shared_ptr<DMAccessoryManager> registry(new DMAccessoryManager());
    // Made before m_ is taken: a delegate call arriving meanwhile locks m_ itself, and std::mutex
    // cannot be locked twice by one thread.
    auto manager = DXHomeManager::make(registry);
    std::lock_guard lock(registry->m_);
    registry->homeManager_ = std::move(manager);
    return registry;
}

std::shared_ptr<const DMAccessoryManager::AccessoryList> DMAccessoryManager::currentAccessories() const {
    std::lock_guard lock(m_);
    return allAccessories_;
}

std::shared_ptr<DXHomeManager> DMAccessoryManager::homeManager() const {
    std::lock_guard lock(m_);
    return homeManager_;
}

std::vector<std::shared_ptr<DXHome>> DMAccessoryManager::homes() const {
    std::lock_guard lock(m_);
    return homes_;
}

bool DMAccessoryManager::insertNewAccessory(const AccessoryPtr& accessory) {
    if (!accessory) return false;
    std::lock_guard lock(m_);
    if (!discoveredAccessories_.emplace(accessory->uniqueIdentifier(), accessory).second) return false;
    recalcuateAllAccessoryLocked();
    return true;
}

// Matches by identifier, so a different object with the same identifier also removes the stored
// one.
bool DMAccessoryManager::removeAccessory(const AccessoryPtr& accessory) {
    if (!accessory) return false;
    std::lock_guard lock(m_);
    if (discoveredAccessories_.erase(accessory->uniqueIdentifier()) == 0) return false;
    recalcuateAllAccessoryLocked();
    return true;
}

void DMAccessoryManager::removeAllDiscoveredAccessories() {
    std::lock_guard lock(m_);
    discoveredAccessories_.clear();
    recalcuateAllAccessoryLocked();
}

// Works on a local copy of the homes, so that the delegate calls and the accessory loading can run
// after the lock is released; insertPairedAccessory takes it again.
void DMAccessoryManager::homeManagerDidUpdateHomes(const std::shared_ptr<DXHomeManager>& manager) {
    if (!manager) return;
    auto homes = manager->homes();
    {
        std::lock_guard lock(m_);
        homes_ = homes;
    }
    setDelegateOnHomes(homes);
    loadCurrentAccessoriesFromHome(homes);
}

void DMAccessoryManager::setDelegateOnHomes(const std::vector<std::shared_ptr<DXHome>>& homes) {
    for (const auto& home : homes) home->setDelegate(weak_from_this());
}

// Each accessory is inserted separately, so three accessories cause three rebuilds and readers may
// see the list grow step by step.
void DMAccessoryManager::loadCurrentAccessoriesFromHome(const std::vector<std::shared_ptr<DXHome>>& homes) {
    for (const auto& home : homes)
        for (const auto& accessory : home->accessories()) insertPairedAccessory(accessory);
}

void DMAccessoryManager::homeDidAddAccessory(const std::shared_ptr<DXHome>&, const AccessoryPtr& accessory) {
    insertPairedAccessory(accessory);
}

void DMAccessoryManager::homeDidRemoveAccessory(const std::shared_ptr<DXHome>&, const AccessoryPtr& accessory) {
    removePairedAccessory(accessory);
}

// emplace leaves an existing entry alone, so repeated home updates add no duplicates and the first
// object for an identifier stays.
void DMAccessoryManager::insertPairedAccessory(const AccessoryPtr& accessory) {
    if (!accessory) return;
    std::lock_guard lock(m_);
    pairedAccessories_.emplace(accessory->uniqueIdentifier(), accessory);
    recalcuateAllAccessoryLocked();
}

void DMAccessoryManager::removePairedAccessory(const AccessoryPtr& accessory) {
    if (!accessory) return;
    std::lock_guard lock(m_);
    pairedAccessories_.erase(accessory->uniqueIdentifier());
    recalcuateAllAccessoryLocked();
}

// Within each table the order is that of the identifiers, as std::map sorts them. Paired B and D
// with discovered A and C give B, D, A, C.
void DMAccessoryManager::recalcuateAllAccessoryLocked() {
    auto all = std::make_shared<AccessoryList>();
    all->reserve(pairedAccessories_.size() + discoveredAccessories_.size());
    for (const auto& [id, accessory] : pairedAccessories_) all->push_back(accessory);
    for (const auto& [id, accessory] : discoveredAccessories_) all->push_back(accessory);
    allAccessories_ = std::move(all);
}

}  // namespace vetrix
