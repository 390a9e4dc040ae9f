#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"

namespace platform::home {

class DXHomeDelegate {
public:
    virtual ~DXHomeDelegate() = default;
    virtual void homeDidAddAccessory(const std::shared_ptr<DXHome>& home,
                                     const std::shared_ptr<DXAccessory>& accessory) {
        (void)home, (void)accessory;
    }
    virtual void homeDidRemoveAccessory(const std::shared_ptr<DXHome>& home,
                                        const std::shared_ptr<DXAccessory>& accessory) {
        (void)home, (void)accessory;
    }
    virtual void homeDidAddRoom(const std::shared_ptr<DXHome>& home, const std::shared_ptr<DXRoom>& room) {
        (void)home, (void)room;
    }
    virtual void homeDidAddZone(const std::shared_ptr<DXHome>& home, const std::shared_ptr<DXZone>& zone) {
        (void)home, (void)zone;
    }
    virtual void homeDidUpdateAccessControlForUser(const std::shared_ptr<DXHome>& home,
                                                   const std::shared_ptr<DXUser>& user) {
        (void)home, (void)user;
    }
};

// A home: its rooms, zones, users, accessories, action sets and triggers.
class DXHome : public std::enable_shared_from_this<DXHome> {
public:
    // `account`: the account whose manager sees the home through this object (empty: its owner's).
    DXHome(std::string uniqueIdentifier, std::string name, std::weak_ptr<HomeCore> core, std::string account = {});

    std::string name() const;
    const std::string& uniqueIdentifier() const { return uuid_; }
    bool isPrimary() const;
    std::vector<std::shared_ptr<DXAccessory>> accessories() const;
    std::vector<std::shared_ptr<DXRoom>> rooms() const;
    std::vector<std::shared_ptr<DXZone>> zones() const;
    std::vector<std::shared_ptr<DXServiceGroup>> serviceGroups() const;
    std::vector<std::shared_ptr<DXActionSet>> actionSets() const;
    std::vector<std::shared_ptr<DXTrigger>> triggers() const;
    std::vector<std::shared_ptr<DXUser>> users() const;
    std::shared_ptr<DXUser> currentUser() const;
    std::shared_ptr<DXRoom> roomForEntireHome() const;

    std::shared_ptr<DXHomeDelegate> delegate() const;
    void setDelegate(std::weak_ptr<DXHomeDelegate> delegate);

    // Pairs an accessory found by the accessory browser with its setup code, into this home.
    void addAccessory(const std::shared_ptr<DXAccessory>& accessory, const std::string& password,
                      DXErrorCompletion completionHandler);
    // The same, the code being entered on the framework's own setup screen.
    void addAccessory(const std::shared_ptr<DXAccessory>& accessory, DXErrorCompletion completionHandler);
    // Pairs the accessory whose setup payload (label, QR code, NFC tag) is given; the completion
    // receives the accessories added (a bridge with its bridged ones).
    void addAccessoryWithSetupPayload(
        const std::string& setupPayloadURL,
        std::function<void(std::vector<std::shared_ptr<DXAccessory>>, std::optional<foundation::Error>)>
            completionHandler);
    // Unpairs the accessory (a bridge with its bridged accessories) and drops it from the home.
    void removeAccessory(const std::shared_ptr<DXAccessory>& accessory, DXErrorCompletion completionHandler);
    void assignAccessory(const std::shared_ptr<DXAccessory>& accessory, const std::shared_ptr<DXRoom>& room,
                         DXErrorCompletion completionHandler);
    void updateName(const std::string& name, DXErrorCompletion completionHandler);

    void addRoomWithName(const std::string& name,
                         std::function<void(std::shared_ptr<DXRoom>, std::optional<foundation::Error>)> completion);
    void removeRoom(const std::shared_ptr<DXRoom>& room, DXErrorCompletion completionHandler);
    void addZoneWithName(const std::string& name,
                         std::function<void(std::shared_ptr<DXZone>, std::optional<foundation::Error>)> completion);
    void addRoom(const std::shared_ptr<DXRoom>& room, const std::shared_ptr<DXZone>& zone,
                 DXErrorCompletion completionHandler);
    void addServiceGroupWithName(
        const std::string& name, const std::vector<std::shared_ptr<DXService>>& services,
        std::function<void(std::shared_ptr<DXServiceGroup>, std::optional<foundation::Error>)> completion);
    void addActionSetWithName(
        const std::string& name,
        std::function<void(std::shared_ptr<DXActionSet>, std::optional<foundation::Error>)> completion);
    void removeActionSet(const std::shared_ptr<DXActionSet>& actionSet, DXErrorCompletion completionHandler);
    void addTrigger(const std::shared_ptr<DXTrigger>& trigger, DXErrorCompletion completionHandler);
    void removeTrigger(const std::shared_ptr<DXTrigger>& trigger, DXErrorCompletion completionHandler);

    std::shared_ptr<DXHomeAccessControl> homeAccessControlForUser(const std::shared_ptr<DXUser>& user) const;
    // The platform's screen for managing users; in the simulated world the tester does there what
    // AccessorySimulator::setManageUsersAction says (at first: invites one more user).  The
    // invitation goes to the last other account signed in that is not yet a user of the home, whose
    // managers hear of it and which sees the home once it accepts; with no such account, to a guest
    // who accepts at once.  A user who does not administer the home gets DXErrorInsufficientPrivileges.
    void manageUsersWithCompletionHandler(DXErrorCompletion completionHandler);

    // Runs the read or write requests of the batch, reports every response to its progress
    // handler and then calls its completion.
    void performBatchCharacteristicRequest(const std::shared_ptr<DXCharacteristicBatchRequest>& request);

    // Framework internals.
    struct State;
    State& stateLocked() { return *state_; }
    void setPrimaryInternal(bool primary);
    // Whether the viewing account's user administers the home (the owner always does).
    bool currentUserIsAdministrator() const;
    const std::string& account() const { return account_; }
    void addAccessoryInternal(const std::shared_ptr<DXAccessory>& accessory);
    // This object's state becomes the home's record: the other managers' objects follow and the
    // file is written.
    void save() const;
    std::shared_ptr<HomeCore> core() const { return core_.lock(); }
    // The world its accessories live in: its store's.
    std::shared_ptr<DeviceWorld> world() const;
    // The home as its record, and this object following a record (objects kept by identifier).
    foundation::Value toValueLocked() const;
    // The record's "owner" names the account that added the home; the viewing account's user is
    // the current user.
    void syncFromLocked(const foundation::Value& record);
    std::shared_ptr<DXAccessory> accessoryLocked(const std::string& uniqueIdentifier) const;
    // Tells the delegate of every manager's object for this home (this one included), on the
    // framework's queue; `call` finds its objects in the home it is given.
    void tellEveryDelegate(std::function<void(DXHomeDelegate&, const std::shared_ptr<DXHome>&)> call);

private:
    // The steps of every edit of a home: on the framework's queue and with the lock held,
    // `change` checks and edits this object's state, or fails with the error; on success
    // the home is saved (every manager's object follows); then `done` runs, and then, on
    // success, `notify` for each manager's delegate.
    void edit(std::function<foundation::Result<void>(State&)> change,
              std::function<void(std::optional<foundation::Error>)> done,
              std::function<void(DXHomeDelegate&, const std::shared_ptr<DXHome>&)> notify = nullptr);
    void addAccessoryWithCode(
        const std::shared_ptr<DXAccessory>& accessory, const std::optional<std::string>& code,
        std::function<void(std::vector<std::shared_ptr<DXAccessory>>, std::optional<foundation::Error>)> completion);

    std::string uuid_;
    std::string account_;
    std::weak_ptr<HomeCore> core_;
    std::shared_ptr<State> state_;
};

}  // namespace platform::home
