#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/home/DXAccessory.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"

namespace vetrix {

// The accessories a user can pick as the accessory under test: those paired into this device's
// homes, followed by the unpaired ones the settings screen's browser has found nearby.  It runs a
// home manager of its own and follows home updates as its delegate and the delegate of each home.
//
// Threads: the home framework calls the delegate operations on its queue, the screens call the
// rest on the main queue.  One mutex guards both tables and the combined list, and each change
// rebuilds the list under it; the registry never calls the framework while holding it.
// The combined list is replaced whole at each rebuild, so a caller holding an earlier list keeps
// its contents.
class DMAccessoryManager : public platform::home::DXHomeManagerDelegate,
                           public platform::home::DXHomeDelegate,
                           public std::enable_shared_from_this<DMAccessoryManager> {
public:
    using AccessoryPtr = std::shared_ptr<platform::home::DXAccessory>;
    using AccessoryList = std::vector<AccessoryPtr>;

    // The one registry, made on first call (which starts its home manager).
    static std::shared_ptr<DMAccessoryManager> sharedManager();
    // A new registry with its own home manager, of which it is the delegate.
    static std::shared_ptr<DMAccessoryManager> make();

    // The combined list as it is now: paired accessories, then discovered ones.  Never null.
    std::shared_ptr<const AccessoryList> currentAccessories() const;
    // Adds a discovered accessory under its identifier; false (and no change) when one is already
    // stored there: the first object stays.
    bool insertNewAccessory(const AccessoryPtr& accessory);
    // Removes the discovered accessory of that identifier; false when there is none.
    bool removeAccessory(const AccessoryPtr& accessory);
    // Forgets every discovered accessory; the list then holds the paired ones only.
    void removeAllDiscoveredAccessories();

    std::shared_ptr<platform::home::DXHomeManager> homeManager() const;
    std::vector<std::shared_ptr<platform::home::DXHome>> homes() const;

    // Home-manager delegate: takes the manager's homes, becomes the delegate of each and adds
    // their accessories, home by home.  Accessories of homes that have gone stay listed.
    void homeManagerDidUpdateHomes(const std::shared_ptr<platform::home::DXHomeManager>& manager) override;
    // Home delegate.
    void homeDidAddAccessory(const std::shared_ptr<platform::home::DXHome>& home,
                             const AccessoryPtr& accessory) override;
    void homeDidRemoveAccessory(const std::shared_ptr<platform::home::DXHome>& home,
                                const AccessoryPtr& accessory) override;

private:
    DMAccessoryManager() = default;
    void insertPairedAccessory(const AccessoryPtr& accessory);
    void removePairedAccessory(const AccessoryPtr& accessory);
    void setDelegateOnHomes(const std::vector<std::shared_ptr<platform::home::DXHome>>& homes);
    void loadCurrentAccessoriesFromHome(const std::vector<std::shared_ptr<platform::home::DXHome>>& homes);
    // Rebuilds the combined list; m_ held.
    void recalcuateAllAccessoryLocked();

    mutable std::mutex m_;
    std::shared_ptr<platform::home::DXHomeManager> homeManager_;
    std::vector<std::shared_ptr<platform::home::DXHome>> homes_;
    std::shared_ptr<const AccessoryList> allAccessories_ = std::make_shared<const AccessoryList>();
    std::map<std::string, AccessoryPtr> pairedAccessories_;  // by identifier
    std::map<std::string, AccessoryPtr> discoveredAccessories_;  // by identifier
};

}  // namespace vetrix
