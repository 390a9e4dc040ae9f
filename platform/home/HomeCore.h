#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {

// How a home store joined to another instance's world hands its own edits to that instance,
// which keeps the homes (see HomeCore::makeJoined).
class HomeStoreLink {
public:
    virtual ~HomeStoreLink() = default;
    // The records the joined store changed or added, and the homes it removed (runs locked).
    virtual void sendEditsLocked(std::vector<foundation::Value> changed, std::vector<std::string> removed) = 0;
};

// The homes this controller keeps, stored in the data folder (Library/HomeData/homes.json).
// The store holds one record per home (the form homes.json keeps); every home manager of the
// process builds its own DXHome, DXAccessory ... objects from those records, each with its own
// delegates, and every manager's objects follow each change.  Internal to the framework; every
// "Locked" member runs with frameworkMutex() held.
class HomeCore : public DeviceEvents, public std::enable_shared_from_this<HomeCore> {
public:
    // The live store for the current data folder, or a new one loaded from it.
    static std::shared_ptr<HomeCore> acquire();
    // A store that keeps no file: it mirrors the homes of the instance whose world it joined
    // (hostRecordsLocked) and hands its own edits to `link`.  Its controller account is `account`.
    // `live`: it becomes the store of the current data folder, which acquire() answers.
    static std::shared_ptr<HomeCore> makeJoined(std::shared_ptr<DeviceWorld> world, std::weak_ptr<HomeStoreLink> link,
                                                const std::string& account, bool live);
    bool joinedLocked() const { return joined_; }
    // The joined store: the host's records as they are now.  Every manager's objects follow;
    // managers hear of homes they gained or lost and of invitations new to their account.
    void hostRecordsLocked(std::vector<foundation::Value> records);
    // The host: edits a joined store sent.  Each record is read through a home object (so that it
    // keeps only what the objects can hold), then kept, and everyone hears of it.
    void applyEditsLocked(const std::vector<foundation::Value>& changed, const std::vector<std::string>& removed);
    // The host: who hears of every saved state of the records (the world's server).
    void setRecordsObserverLocked(std::function<void(const std::vector<foundation::Value>&)> observer);
    std::vector<foundation::Value> recordsLocked() const { return records_; }

    // The world its objects reach.
    DeviceWorld& world() const { return *world_; }
    const std::shared_ptr<DeviceWorld>& worldPointer() const { return world_; }

    // A new manager: it gets its own objects for every home.
    void addManagerLocked(const std::shared_ptr<DXHomeManager>& manager);
    std::vector<std::shared_ptr<DXHomeManager>> managersLocked();

    // Whether a home with that identifier is kept, and the names of the homes `account` sees.
    bool hasHomeLocked(const std::string& homeId) const;
    std::vector<std::string> homeNamesLocked(const std::string& account) const;
    // Adds a home record owned by `owner` (primary when it is the first); every manager that
    // sees it gets its object.
    std::string addHomeLocked(const std::string& name, const std::string& owner);

    // Accounts.  The process's controller account (kept in homes.json), and the accounts whose
    // managers were made since, last signed in last.
    const std::string& controllerAccountLocked() const { return ownerUserID_; }
    void signedInLocked(const std::string& account);
    // Who an invitation from `inviter` goes to: the last other account signed in that is not among
    // `members`; empty when none.
    std::string inviteeLocked(const std::string& inviter, const std::vector<std::string>& members) const;
    // A home record is seen by its owner and by the users who accepted their invitation.
    static bool visibleTo(const foundation::Value& record, const std::string& account);
    // The managers of `account` hear of an invitation (on the framework's queue).
    void announceInvitation(const std::string& account);
    struct Invitation {
        std::string homeId, homeName, from, to;
    };
    std::vector<Invitation> pendingInvitationsLocked(const std::string& account) const;
    // Accepts the oldest invitation to `account`: its managers get the home (homeManagerDidAddHome).
    // False when there is none.
    bool acceptInvitationLocked(const std::string& account);
    // Drops the home (its accessories unpaired); every manager's object leaves its list.
    void removeHomeLocked(const std::string& homeId);
    void setPrimaryLocked(const std::string& homeId);

    // `changed` (one manager's object) was edited: its record follows, then every other
    // manager's object for the home, and the file is written.
    void commitLocked(const DXHome& changed);
    // Every manager's object for the home, `self` included.
    std::vector<std::shared_ptr<DXHome>> mirrorsLocked(const std::string& homeId);
    // Every manager's accessory objects for the device, in every home.
    std::vector<std::shared_ptr<DXAccessory>> accessoriesOfDeviceLocked(const std::string& deviceId);

    // A value changed: every accessory object of the device whose characteristic has
    // notifications enabled caches it and tells its delegate, except the characteristic object
    // that wrote it (a write of this controller).
    // With Delivery::AfterUnsubscribe the objects whose notifications are off hear of it too.
    void valueChangedLocked(const std::string& deviceId, std::int64_t iid, const foundation::Value& value,
                            const DXCharacteristic* writer, Delivery delivery = Delivery::Subscribed);

    // DeviceEvents: what the devices tell the controller.
    void deviceValueChangedLocked(const std::string& deviceId, std::int64_t iid, const foundation::Value& value,
                                  Delivery delivery) override;
    // The accessory changed its services: its delegates hear of it.
    void deviceServicesChangedLocked(const std::string& deviceId) override;
    void deviceServiceInstancesChangedLocked(const std::string& deviceId,
                                             const std::vector<std::int64_t>& serviceInstances) override;
    // An accessory added to a bridge: it joins every home that holds the bridge, last in its list,
    // and every manager's delegate of those homes hears of it (homeDidAddAccessory).  A joined
    // store leaves that to the host, whose records bring it.
    void deviceBridgedAccessoryAddedLocked(const std::string& bridgeId, const std::string& deviceId) override;
    // Another controller removed the accessory: it leaves every home, whose delegates hear of it.
    void deviceRemovedByAnotherControllerLocked(const std::string& deviceId) override;
    // The camera ended its streams by itself.
    void deviceEndedStreamsLocked(const std::string& deviceId, const std::optional<foundation::Error>& error) override;
    // Every manager's delegate hears of the invitation.
    void incomingInvitation(std::int64_t state) override;

    const std::string& ownerUserIDLocked() const { return ownerUserID_; }

    // A stable identifier derived from another and a salt (services and characteristics).
    static std::string derivedIdentifier(const std::string& base, const std::string& salt);

private:
    void loadLocked();
    // Every manager's homes follow the records; `except` (the object that made the change) is
    // left as it is.
    void syncManagersLocked(const DXHome* except);
    // The same, then each manager's delegate hears of the homes it gained or lost (a user accepted,
    // or was removed).
    void syncAndAnnounceLocked(const DXHome* except);
    // Every manager's home objects and the accessories each holds now; after a change made
    // elsewhere (another instance's records or edits, a bridge's new accessory) the delegates of
    // homes kept hear of the accessories new to them, in list order.
    struct AccessoriesSeen {
        std::shared_ptr<DXHome> home;
        std::vector<std::string> accessories;
    };
    std::vector<AccessoriesSeen> accessoriesSeenLocked();
    void announceAddedAccessoriesLocked(const std::vector<AccessoriesSeen>& before);
    // Snapshot of the records, written outside the lock in order.
    void saveLocked();
    foundation::Value* recordLocked(const std::string& homeId);
    // Every manager's objects for the home let go of their accessories (the home is gone).
    void dropHomeObjectsLocked(const std::string& homeId);
    // A record as a home object reads it (outside input: a joined store's edit).
    foundation::Value readThroughHomeLocked(const foundation::Value& record);

    std::filesystem::path file_;
    std::vector<foundation::Value> records_;
    std::vector<std::weak_ptr<DXHomeManager>> managers_;
    std::string ownerUserID_;
    std::vector<std::string> accounts_;
    std::shared_ptr<DeviceWorld> world_;
    bool joined_ = false;
    std::weak_ptr<HomeStoreLink> link_;
    std::vector<foundation::Value> hostRecords_;  // joined: the records as the host last told them
    std::function<void(const std::vector<foundation::Value>&)> recordsObserver_;
};

}  // namespace platform::home
