/*
 * Offers two levels of lookup: a process-wide table of storyboards by name, and within each
 * storyboard the maps of its scenes, segues and prototype cells. A storyboard is registered,
 * filled, and then asked for view controllers, which its scene factories build on each request.
 * The mutex covers the name table alone; the maps inside a storyboard have no lock.
 */
#include "platform/ui/Storyboard.h"

#include <mutex>

#include "platform/foundation/ProcessWide.h"
#include "platform/ui/Log.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

namespace {
struct Registry {
    std::mutex m;
    std::map<std::string, std::shared_ptr<Storyboard>> byName;
};
// The reset hook ignores its argument and goes through resetRegistry, which takes the lock itself.
Registry& registry() {
    static foundation::ProcessWide<Registry> r(
        "ui storyboards", [](Registry&) { Storyboard::resetRegistry(); }, foundation::ResetOn::MainQueue);
    return *r;
}
}  // namespace

std::shared_ptr<Storyboard> Storyboard::registerNamed(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    auto sb = std::make_shared<Storyboard>(name);
    // Registering a name again replaces the entry, while holders of the earlier storyboard keep
    // theirs.
    r.byName[name] = sb;
    return sb;
}

std::shared_ptr<Storyboard> Storyboard::named(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

void Storyboard::resetRegistry() {
    auto& r = registry();
    std::lock_guard lock(r.m);
    r.byName.clear();
}

void Storyboard::addScene(const std::string& identifier, SceneFactory factory) {
    scenes_[identifier] = std::move(factory);
    // The first scene added becomes the initial one unless setInitialScene has named one before.
    if (initial_.empty()) initial_ = identifier;
}

void Storyboard::addSegue(const std::string& sourceScene, const std::string& segueIdentifier,
                          const std::string& destinationScene, SegueKind kind) {
    // Keyed by the pair, so two scenes may use the same segue identifier.
    segues_[{sourceScene, segueIdentifier}] = SegueTarget{destinationScene, kind};
}

void Storyboard::addPrototypeCell(const std::string& scene, const std::string& reuseIdentifier, CellFactory factory) {
    prototypes_[scene][reuseIdentifier] = std::move(factory);
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    return instantiateViewController(initial_);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) {
    auto it = scenes_.find(identifier);
    if (it == scenes_.end()) {
        logError("storyboard \"" + name_ + "\" has no scene \"" + identifier + "\"");
        return nullptr;
    }
    // An empty factory gives nullptr without a log line, unlike an unknown identifier.
    auto vc = it->second ? it->second(*this) : nullptr;
    if (vc) {
        // Set after the factory returns, so the factory can't read these from the controller yet.
        vc->storyboard_ = weak_from_this();
        vc->storyboardIdentifier_ = identifier;
    }
    return vc;
}

std::optional<Storyboard::SegueTarget> Storyboard::segue(const std::string& sourceScene,
                                                         const std::string& identifier) const {
    auto it = segues_.find({sourceScene, identifier});
    if (it == segues_.end()) return std::nullopt;
    return it->second;
}

// The pointer leads into prototypes_, so it must not outlive the storyboard.
const std::map<std::string, Storyboard::CellFactory>* Storyboard::prototypeCells(const std::string& scene) const {
    auto it = prototypes_.find(scene);
    return it == prototypes_.end() ? nullptr : &it->second;
}

}  // namespace platform::ui
