/*
 * Keeps the process-wide table of descriptions by name and builds view trees from them. Access to
 * the table is locked, but instantiate runs on a description already fetched, without the lock, so
 * a factory may itself look up or register others.
 */
#include "platform/ui/InterfaceDescription.h"

#include <map>
#include <mutex>

#include "platform/foundation/ProcessWide.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {
struct Registry {
    std::mutex m;
    // Shared, so a description obtained from named() outlives a reset or a replacement under its
    // name.
    std::map<std::string, std::shared_ptr<InterfaceDescription>> byName;
};
Registry& registry() {
    static foundation::ProcessWide<Registry> r(
        "ui interface descriptions", [](Registry&) { InterfaceDescription::resetRegistry(); },
        foundation::ResetOn::MainQueue);
    return *r;
}
// Goes depth first, so a view's awakeFromNib runs after those of its subviews.
void awake(const std::shared_ptr<View>& v) {
    for (const auto& s : v->subviews()) awake(s);
    v->awakeFromNib();
}
}  // namespace

void InterfaceDescription::registerNamed(const std::string& name, Factory factory) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    // A second registration under the same name replaces the first.
    r.byName[name] = std::make_shared<InterfaceDescription>(name, std::move(factory));
}

std::shared_ptr<InterfaceDescription> InterfaceDescription::named(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

bool InterfaceDescription::isRegistered(const std::string& name) { return static_cast<bool>(named(name)); }

void InterfaceDescription::resetRegistry() {
    auto& r = registry();
    std::lock_guard lock(r.m);
    r.byName.clear();
}

std::vector<std::shared_ptr<View>> InterfaceDescription::instantiate(const std::shared_ptr<Responder>& owner) const {
    auto views = factory_ ? factory_(owner) : std::vector<std::shared_ptr<View>>{};
    // Null entries are not awakened but stay in the returned list.
    for (const auto& v : views)
        if (v) awake(v);
    return views;
}

}  // namespace platform::ui
