/*
 * Keeps one account's view of the homes in a HomeCore and passes changes on to it. The factories
 * sign a manager in, register it with the core and queue the first delegate update; syncLocked
 * then rebuilds the home list from records. Adding, removing and choosing a primary home run as
 * blocks on the framework queue: each checks its input and changes the core under
 * frameworkMutex(), then lets go of the mutex before calling the completion handler and any
 * delegates. Methods ending in Locked expect the caller to hold that mutex.
 */
#include "platform/home/DXHomeManager.h"

#include <algorithm>
#include <cctype>

#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeState.h"
#include "platform/home/HomeCore.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Error;

namespace {
// The sizes must be compared first, because std::equal takes its length from `a` and would run
// past the end of a shorter `b`. The bytes go through unsigned char since std::tolower is
// undefined for negative values other than EOF. "Kitchen" and "KITCHEN" match.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
}  // namespace

std::shared_ptr<DXHomeManager> DXHomeManager::make(std::weak_ptr<DXHomeManagerDelegate> delegate) {
    return makeForAccount({}, std::move(delegate));
}

std::shared_ptr<DXHomeManager> DXHomeManager::makeForAccount(const std::string& account,
                                                             std::weak_ptr<DXHomeManagerDelegate> delegate) {
    return makeWithStore(HomeCore::acquire(), account, std::move(delegate));
}

std::shared_ptr<DXHomeManager> DXHomeManager::makeWithStore(const std::shared_ptr<HomeCore>& store,
                                                            const std::string& account,
                                                            std::weak_ptr<DXHomeManagerDelegate> delegate) {
    // Uses new because the constructor is private and std::make_shared could not reach it.
    auto manager = std::shared_ptr<DXHomeManager>(new DXHomeManager());
    manager->core_ = store;
    {
        std::lock_guard lock(frameworkMutex());
        // The account has to be settled before the manager is registered with the core, since
        // syncLocked filters the records by account_.
        manager->account_ = account.empty() ? manager->core_->controllerAccountLocked() : account;
        manager->core_->signedInLocked(manager->account_);
        manager->delegate_ = std::move(delegate);
        manager->core_->addManagerLocked(manager);
    }
    // The queued update holds the manager weakly, so a manager released before the block runs is
    // not kept alive and its delegate hears nothing.
    std::weak_ptr<DXHomeManager> weak = manager;
    auto update = [weak] {
        auto m = weak.lock();
        if (!m) return;
        if (auto d = m->delegate()) d->homeManagerDidUpdateHomes(m);
    };
    // Tests may delay the first update or withhold it.
    const std::optional<SimScript> script = manager->core_->world().takeHomeListScript();
    // The manager is already registered and usable here; only the delegate call is left out.
    if (script && !script->completes) return manager;
    if (script && script->delay > dispatch::Clock::Duration::zero()) {
        frameworkQueue()->after(script->delay, std::move(update));
    } else {
        frameworkQueue()->async(std::move(update));
    }
    return manager;
}

// Needs frameworkMutex() held. Gives null when this manager has no home with that identifier,
// which callers use as the test for an unknown home.
std::shared_ptr<DXHome> DXHomeManager::homeLocked(const std::string& uniqueIdentifier) const {
    for (const auto& h : homes_) {
        if (h->uniqueIdentifier() == uniqueIdentifier) return h;
    }
    return nullptr;
}

// Builds the new list beside the old one, because homeLocked still searches homes_ for objects to
// reuse. Reuse by uuid keeps pointers that callers hold attached to the same home across a sync.
// Homes whose record is gone or not visible to the account drop off the list.
void DXHomeManager::syncLocked(const std::vector<foundation::Value>& records, const DXHome* except) {
    std::vector<std::shared_ptr<DXHome>> homes;
    for (const auto& r : records) {
        if (!HomeCore::visibleTo(r, account_)) continue;
        std::string id = r["uuid"].textOr("");
        auto home = homeLocked(id);
        if (!home) home = std::make_shared<DXHome>(id, r["name"].textOr(""), core_, account_);
        // The excepted object stays in the list but keeps its current state instead of being
        // overwritten from the record.
        if (home.get() != except) home->syncFromLocked(r);
        homes.push_back(home);
    }
    homes_ = std::move(homes);
}

// Returns a copy, so the caller can walk the list without the mutex while a sync replaces homes_.
std::vector<std::shared_ptr<DXHome>> DXHomeManager::homes() const {
    std::lock_guard lock(frameworkMutex());
    return homes_;
}

std::shared_ptr<DXHome> DXHomeManager::primaryHome() const {
    std::lock_guard lock(frameworkMutex());
    for (const auto& h : homes_) {
        if (h->stateLocked().primary) return h;
    }
    return nullptr;
}

std::shared_ptr<DXHomeManagerDelegate> DXHomeManager::delegate() const {
    std::lock_guard lock(frameworkMutex());
    return delegate_.lock();
}

void DXHomeManager::setDelegate(std::weak_ptr<DXHomeManagerDelegate> delegate) {
    std::lock_guard lock(frameworkMutex());
    delegate_ = std::move(delegate);
}

void DXHomeManager::addHomeWithName(
    const std::string& name, std::function<void(std::shared_ptr<DXHome>, std::optional<Error>)> completionHandler) {
    // The captured shared pointer keeps the manager alive until the block has run. It also means
    // the manager must already be owned by a shared_ptr.
    auto self = shared_from_this();
    frameworkQueue()->async([self, name, completionHandler] {
        std::shared_ptr<DXHome> home;
        std::optional<Error> error;
        // Filled under the mutex and read after it is released, so that delegates are called
        // without the lock.
        std::vector<std::pair<std::shared_ptr<DXHomeManager>, std::shared_ptr<DXHome>>> told;
        {
            std::lock_guard lock(frameworkMutex());
            // The names come from the core for this account, and the comparison ignores case: with
            // a home "Cabin", adding "cabin" ends in DXErrorAlreadyExists.
            auto names = self->core_->homeNamesLocked(self->account_);
            if (name.empty()) {
                error = makeHomeError(DXErrorInvalidParameter, "The name is empty.");
            } else if (std::any_of(names.begin(), names.end(),
                                   [&](const auto& n) { return sameNameIgnoringCase(n, name); })) {
                error = makeHomeError(DXErrorAlreadyExists, "A home of that name exists.");
            } else {
                std::string id = self->core_->addHomeLocked(name, self->account_);
                home = self->homeLocked(id);
                // Every manager hears of the home through its own object.
                for (const auto& m : self->core_->managersLocked()) told.emplace_back(m, m->homeLocked(id));
            }
        }
        // The caller's handler runs before any delegate hears of the home. On an error `home` is
        // null and `told` is empty, so the loop below does nothing.
        if (completionHandler) completionHandler(home, error);
        for (const auto& [m, h] : told) {
            // `h` is null for a manager that does not list the home, for example one signed in to
            // an account that cannot see it.
            if (auto d = m->delegate(); d && h) d->homeManagerDidAddHome(m, h);
        }
    });
}

void DXHomeManager::removeHome(const std::shared_ptr<DXHome>& home, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    frameworkQueue()->async([self, home, completionHandler] {
        std::optional<Error> error;
        std::vector<std::pair<std::shared_ptr<DXHomeManager>, std::shared_ptr<DXHome>>> told;
        {
            std::lock_guard lock(frameworkMutex());
            if (!home || !self->homeLocked(home->uniqueIdentifier())) {
                error = makeHomeError(DXErrorNotFound, "The home is unknown.");
            } else if (home->stateLocked().owner != self->account_) {
                error = makeHomeError(DXErrorInsufficientPrivileges, "Only the home's owner may remove it.");
            } else {
                // Collected before the removal, because afterwards the managers' lists may no
                // longer hold the home and the lookup would give null.
                for (const auto& m : self->core_->managersLocked())
                    told.emplace_back(m, m->homeLocked(home->uniqueIdentifier()));
                self->core_->removeHomeLocked(home->uniqueIdentifier());
            }
        }
        if (completionHandler) completionHandler(error);
        for (const auto& [m, h] : told) {
            if (auto d = m->delegate(); d && h) d->homeManagerDidRemoveHome(m, h);
        }
    });
}

// Asks only that the home be on this manager's list. The outcome goes to the completion handler;
// no delegate is called from here.
void DXHomeManager::updatePrimaryHome(const std::shared_ptr<DXHome>& home, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    frameworkQueue()->async([self, home, completionHandler] {
        std::optional<Error> error;
        {
            std::lock_guard lock(frameworkMutex());
            if (!home || !self->homeLocked(home->uniqueIdentifier())) {
                error = makeHomeError(DXErrorNotFound, "The home is unknown.");
            } else {
                self->core_->setPrimaryLocked(home->uniqueIdentifier());
            }
        }
        if (completionHandler) completionHandler(error);
    });
}

}  // namespace platform::home
