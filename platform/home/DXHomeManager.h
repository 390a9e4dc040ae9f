#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"

namespace platform::home {

class DXHomeManagerDelegate {
public:
    virtual ~DXHomeManagerDelegate() = default;
    // Sent once the manager has loaded its homes, and whenever the list changes as a whole.
    virtual void homeManagerDidUpdateHomes(const std::shared_ptr<DXHomeManager>& manager) { (void)manager; }
    virtual void homeManagerDidAddHome(const std::shared_ptr<DXHomeManager>& manager,
                                       const std::shared_ptr<DXHome>& home) {
        (void)manager, (void)home;
    }
    virtual void homeManagerDidRemoveHome(const std::shared_ptr<DXHomeManager>& manager,
                                          const std::shared_ptr<DXHome>& home) {
        (void)manager, (void)home;
    }
    virtual void homeManagerDidUpdateStateForIncomingInvitations(const std::shared_ptr<DXHomeManager>& manager,
                                                                 std::int64_t state) {
        (void)manager, (void)state;
    }
};

// The entry to the home framework: the homes this controller keeps, stored in the data folder.
class DXHomeManager : public std::enable_shared_from_this<DXHomeManager> {
public:
    // A new manager; homeManagerDidUpdateHomes follows on the framework's queue (later, or never,
    // when a test scripted it with AccessorySimulator::setHomeListScript).
    static std::shared_ptr<DXHomeManager> make(std::weak_ptr<DXHomeManagerDelegate> delegate = {});
    // The same, signed in to `account` (empty: the process's controller account): the manager sees
    // the homes of that account and acts as its user there.  A second controller in one process.
    static std::shared_ptr<DXHomeManager> makeForAccount(const std::string& account,
                                                         std::weak_ptr<DXHomeManagerDelegate> delegate = {});
    // The same, over a home store of its own (a store joined to another instance's world);
    // `account` empty: the store's controller account.
    static std::shared_ptr<DXHomeManager> makeWithStore(const std::shared_ptr<HomeCore>& store,
                                                        const std::string& account,
                                                        std::weak_ptr<DXHomeManagerDelegate> delegate = {});
    // The account the manager is signed in to.
    const std::string& account() const { return account_; }

    std::vector<std::shared_ptr<DXHome>> homes() const;
    std::shared_ptr<DXHome> primaryHome() const;
    std::shared_ptr<DXHomeManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<DXHomeManagerDelegate> delegate);

    void addHomeWithName(
        const std::string& name,
        std::function<void(std::shared_ptr<DXHome>, std::optional<foundation::Error>)> completionHandler);
    void removeHome(const std::shared_ptr<DXHome>& home, DXErrorCompletion completionHandler);
    void updatePrimaryHome(const std::shared_ptr<DXHome>& home, DXErrorCompletion completionHandler);

    // Framework internals: this manager's own objects for the homes, following their records
    // (`except`, the object that made a change, is left as it is).
    std::vector<std::shared_ptr<DXHome>> homesLocked() const { return homes_; }
    std::shared_ptr<DXHome> homeLocked(const std::string& uniqueIdentifier) const;
    void syncLocked(const std::vector<foundation::Value>& records, const DXHome* except);

private:
    DXHomeManager() = default;
    std::shared_ptr<HomeCore> core_;
    std::string account_;
    std::weak_ptr<DXHomeManagerDelegate> delegate_;
    std::vector<std::shared_ptr<DXHome>> homes_;
};

}  // namespace platform::home
