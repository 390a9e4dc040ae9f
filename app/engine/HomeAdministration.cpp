// Home administration: adding and removing the test home, administrator rights and the remote
// access question.  Each call makes its own semaphore; a completion that comes after the wait is
// over still logs and signals that call's semaphore, which nobody waits on any more.
#include "app/engine/EngineLog.h"
#include "app/engine/EngineNumbers.h"
#include "app/engine/VTDDomora.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXUser.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using namespace platform::home;

namespace {

// Whole seconds of the number's 32-bit value; 0 or less does not wait.
void waitSeconds(const std::shared_ptr<Semaphore>& semaphore, const platform::foundation::Value& timeout) {
    const std::int32_t seconds = int32Value(timeout);
    if (seconds <= 0) return;
    static_cast<void>(semaphore->waitFor(secondsDuration(seconds)));
}

}  // namespace

void VTDDomora::addHome(const OptionalText& name, const Value& timeout) {
    if (homeExists(name)) {
        enginelog::general("home already exists");
        return;
    }
    enginelog::general("Home was not found. Attempting to add.");
    auto manager = homeManager();
    // Without a manager or a name no request is made, and nothing could end the wait.
    if (!manager || !name) return;
    auto done = Semaphore::make();
    {
        std::weak_ptr<VTDDomora> weak = weak_from_this();
        manager->addHomeWithName(*name, [weak, done, name = *name](std::shared_ptr<DXHome> home,
                                                                   std::optional<Error> error) {
            auto engine = weak.lock();
            if (error || !home) {
                enginelog::general("Domora: Error adding home with name: " + name +
                                   " and error: " + enginelog::describe(error));
            } else {
                // Also when the caller stopped waiting: the home's callbacks reach the engine.
                if (engine) home->setDelegate(weak);
                enginelog::general("Domora: Successfully added home with name: " + name);
                if (engine) engine->displayUserLog("Home '" + name + "' added", kLogHeading);
            }
            done->signal();
        });
    }
    waitSeconds(done, timeout);
}

void VTDDomora::removeHome(const OptionalText& name, const Value& timeout) {
    auto home = findHomeWithName(name);
    auto manager = homeManager();
    if (!home || !manager) {
        enginelog::general("Domora: Could not find home with name: " + enginelog::textOrNull(name));
        return;
    }
    auto done = Semaphore::make();
    manager->removeHome(home, [done, name = *name](std::optional<Error> error) {
        if (error) {
            enginelog::general("Domora: Error removing home with name: " + name +
                               " and error: " + enginelog::describe(error));
        } else {
            enginelog::general("Domora: Successfully removed home with name: " + name);
        }
        done->signal();
    });
    waitSeconds(done, timeout);
}

bool VTDDomora::updateAdministratorAccess(const std::shared_ptr<DXUser>& user, const HomeRef& home,
                                          const Value& isAdministrator) {
    if (!home) return false;
    home->setDelegate(weak_from_this());
    auto access = home->homeAccessControlForUser(user);
    if (!access) {
        // No access control (the user is not in the home): nothing would ever complete.
        enginelog::general("Domora: Error setting admin access value: no access control for user " +
                           (user ? user->userID() : std::string(enginelog::kNull)));
        return false;
    }
    struct Outcome {
        std::shared_ptr<Semaphore> done = Semaphore::make();
        bool succeeded = false;
    };
    auto outcome = std::make_shared<Outcome>();
    access->updateAdministratorAccess(boolValue(isAdministrator), [outcome](std::optional<Error> error) {
        if (error) {
            enginelog::general("Domora: Error setting admin access value: " + enginelog::describe(error));
        } else {
            enginelog::general("Domora: successfully set admin access value");
            outcome->succeeded = true;
        }
        outcome->done->signal();
    });
    outcome->done->wait();
    return outcome->succeeded;
}

bool VTDDomora::hasRemoteAccess(const OptionalText& userID, const OptionalText& homeName) {
    auto home = findHomeWithName(homeName);
    if (!home) {
        enginelog::general("Domora: Could not find home with name: " + enginelog::textOrNull(homeName));
        return false;
    }
    auto user = findUserWithName(userID, home);
    if (!user) {
        enginelog::general("Domora: User " + enginelog::textOrNull(userID) + " does not exist in home " +
                           enginelog::textOrNull(homeName));
        return false;
    }
    auto access = home->homeAccessControlForUser(user);
    return access && access->isRemoteAccessAllowed();
}

}  // namespace vetrix
