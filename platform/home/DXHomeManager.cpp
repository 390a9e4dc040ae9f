#include "platform/home/DXHomeManager.h"

#include <algorithm>
#include <cctype>

#include "platform/home/AccessorySimulator.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeState.h"
#include "platform/home/HomeCore.h"

namespace platform::home {
using foundation::Error;

namespace {
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
}  // namespace

std::shared_ptr<DXHomeManager> DXHomeManager::make(std::weak_ptr<DXHomeManagerDelegate> delegate) {
    auto manager = std::shared_ptr<DXHomeManager>(new DXHomeManager());
    manager->core_ = HomeCore::acquire();
    {
        std::lock_guard lock(AccessorySimulator::mutex());
        manager->delegate_ = std::move(delegate);
        manager->core_->addManagerLocked(manager);
    }
    std::weak_ptr<DXHomeManager> weak = manager;
    AccessorySimulator::queue()->async([weak] {
        auto m = weak.lock();
        if (!m) return;
        if (auto d = m->delegate()) d->homeManagerDidUpdateHomes(m);
    });
    return manager;
}

std::vector<std::shared_ptr<DXHome>> DXHomeManager::homes() const {
    std::lock_guard lock(AccessorySimulator::mutex());
    return core_->homesLocked();
}

std::shared_ptr<DXHome> DXHomeManager::primaryHome() const {
    std::lock_guard lock(AccessorySimulator::mutex());
    for (const auto& h : core_->homesLocked()) {
        if (h->stateLocked().primary) return h;
    }
    return nullptr;
}

std::shared_ptr<DXHomeManagerDelegate> DXHomeManager::delegate() const {
    std::lock_guard lock(AccessorySimulator::mutex());
    return delegate_.lock();
}

void DXHomeManager::setDelegate(std::weak_ptr<DXHomeManagerDelegate> delegate) {
    std::lock_guard lock(AccessorySimulator::mutex());
    delegate_ = std::move(delegate);
}

void DXHomeManager::addHomeWithName(const std::string& name,
                                    std::function<void(std::shared_ptr<DXHome>, std::optional<Error>)> completionHandler) {
    auto self = shared_from_this();
    AccessorySimulator::queue()->async([self, name, completionHandler] {
        std::shared_ptr<DXHome> home;
        std::optional<Error> error;
        std::vector<std::shared_ptr<DXHomeManager>> managers;
        {
            std::lock_guard lock(AccessorySimulator::mutex());
            auto homes = self->core_->homesLocked();
            if (name.empty()) {
                error = makeHomeError(DXErrorInvalidParameter, "The name is empty.");
            } else if (std::any_of(homes.begin(), homes.end(),
                                   [&](const auto& h) { return sameNameIgnoringCase(h->stateLocked().name, name); })) {
                error = makeHomeError(DXErrorAlreadyExists, "A home of that name exists.");
            } else {
                home = self->core_->addHomeLocked(name);
                managers = self->core_->managersLocked();
            }
        }
        if (completionHandler) completionHandler(home, error);
        for (const auto& m : managers) {
            if (auto d = m->delegate()) d->homeManagerDidAddHome(m, home);
        }
    });
}

void DXHomeManager::removeHome(const std::shared_ptr<DXHome>& home, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    AccessorySimulator::queue()->async([self, home, completionHandler] {
        std::optional<Error> error;
        std::vector<std::shared_ptr<DXHomeManager>> managers;
        {
            std::lock_guard lock(AccessorySimulator::mutex());
            auto homes = self->core_->homesLocked();
            if (!home || std::find(homes.begin(), homes.end(), home) == homes.end()) {
                error = makeHomeError(DXErrorNotFound, "The home is unknown.");
            } else {
                self->core_->removeHomeLocked(home);
                managers = self->core_->managersLocked();
            }
        }
        if (completionHandler) completionHandler(error);
        for (const auto& m : managers) {
            if (auto d = m->delegate()) d->homeManagerDidRemoveHome(m, home);
        }
    });
}

void DXHomeManager::updatePrimaryHome(const std::shared_ptr<DXHome>& home, DXErrorCompletion completionHandler) {
    auto self = shared_from_this();
    AccessorySimulator::queue()->async([self, home, completionHandler] {
        std::optional<Error> error;
        {
            std::lock_guard lock(AccessorySimulator::mutex());
            auto homes = self->core_->homesLocked();
            if (!home || std::find(homes.begin(), homes.end(), home) == homes.end()) {
                error = makeHomeError(DXErrorNotFound, "The home is unknown.");
            } else {
                self->core_->setPrimaryLocked(home);
            }
        }
        if (completionHandler) completionHandler(error);
    });
}

}  // namespace platform::home
