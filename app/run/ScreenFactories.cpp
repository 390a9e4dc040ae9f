/*
 * Maps interface-description names to functions that build screens, in one process-wide registry
 * guarded by a mutex. Registration stores a function; making a screen looks it up, copies it and
 * calls the copy.
 */
#include "app/run/ScreenFactories.h"

#include <map>
#include <mutex>

#include "framework/runtime/Logging.h"
#include "platform/foundation/ProcessWide.h"

namespace vetrix {

namespace {

struct Registry {
    std::mutex m;
    std::map<std::string, ScreenFactories::Factory> factories;
};

Registry& registry() {
    static platform::foundation::ProcessWide<Registry> r("screen factories", [](Registry& reg) {
        std::lock_guard lock(reg.m);
        reg.factories.clear();
    });
    return *r;
}

}  // namespace

void ScreenFactories::registerNamed(const std::string& descriptionName, Factory factory) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    r.factories[descriptionName] = std::move(factory);
}

std::shared_ptr<platform::ui::ViewController> ScreenFactories::make(const std::string& descriptionName) {
    Factory factory;
    {
        // The factory is copied out so that it runs with the lock released; one that itself
        // registers or makes a screen would otherwise lock the same non-recursive mutex twice.
        auto& r = registry();
        std::lock_guard lock(r.m);
        auto found = r.factories.find(descriptionName);
        if (found != r.factories.end()) factory = found->second;
    }
    // A name registered with an empty function ends here too.
    if (!factory) {
        trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Error,
                                 "No screen is registered under the interface description " + descriptionName);
        return nullptr;
    }
    return factory();
}

bool ScreenFactories::isRegistered(const std::string& descriptionName) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    return r.factories.contains(descriptionName);
}

}  // namespace vetrix
