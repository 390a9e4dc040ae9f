#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "platform/home/AccessoryDescription.h"
#include "platform/home/DXForward.h"

namespace platform::home {

// The operations a test can script, per accessory.
enum class SimOperation {
    Pair, Remove, Read, Write, Notify, Identify, Rename, StartStream, StopStream, Snapshot, Advertisement
};

// What the tester does on the platform's manage-users screen.
enum class SimManageUsers { InviteUser, RemoveUser, Cancel };

// What a request needs of the device: nothing (the controller's own business), an answer, or an
// answer from a device that is paired with this controller.
enum class SimNeeds { Nothing, Answer, Pairing };

// How the framework answers one kind of request to one accessory: after a delay on the platform
// clock, with an error or without, or not at all.  `count` limits it to the next calls.
struct SimScript {
    dispatch::Clock::Duration delay{0};
    std::optional<foundation::Error> error;
    bool completes = true;
    int count = -1;  // -1: every call until cleared
};

// The world of simulated accessories behind the home framework: each accessory described by a
// file, with its values, its pairing and its reachability; test scripting and operator actions.
class AccessorySimulator {
public:
    // How long pairing waits for an accessory before it gives up with DXErrorOperationCancelled.
    static constexpr dispatch::Clock::Duration kPairingTimeLimit = std::chrono::seconds(60);

    static AccessorySimulator& shared();

    // Reloads every accessory file (from `folder`, else resources/accessories) and the pairing
    // state kept in the data folder; forgets scripts.
    void reset(const std::optional<std::filesystem::path>& folder = std::nullopt);

    // Identifiers of every simulated accessory, bridged ones ("<bridge>/<n>") included.
    std::vector<std::string> accessoryIdentifiers() const;
    std::optional<AccessoryDescription> description(const std::string& id) const;

    // Scripting.
    void setScript(const std::string& id, SimOperation operation, SimScript script);
    void clearScripts();

    // Operator actions on the device.
    void powerCycle(const std::string& id, dispatch::Clock::Duration bootTime = std::chrono::seconds(2));
    void factoryReset(const std::string& id);
    // A change made on the accessory itself (first characteristic of that type, optionally in a
    // service of `serviceType`); reported to controllers with notifications enabled.
    bool changeValue(const std::string& id, const std::string& characteristicType, const foundation::Value& value,
                     const std::string& serviceType = "");
    void setReachable(const std::string& id, bool reachable);
    void pairElsewhere(const std::string& id);
    // Another controller of the home removes the accessory (with a bridge, its bridged ones).
    void removeByAnotherController(const std::string& id);
    // The camera ends its stream by itself, with an error or without.
    void endCameraStream(const std::string& id, std::optional<foundation::Error> error);
    // What the tester does on the manage-users screens from now on (at first: invites a user).
    void setManageUsersAction(SimManageUsers action);
    SimManageUsers manageUsersAction() const;
    // Another controller invites this one's user into a home.
    void sendIncomingInvitation(std::int64_t state = 1);
    // The accessory changed its services (as after a firmware update); reported to the delegates
    // of its accessories in homes.
    void reportServicesChanged(const std::string& id);

    // The setup payload on the accessory's label (QR code, NFC tag); nothing for a bridged one.
    // It carries the setup code: never log it.
    std::optional<std::string> setupPayloadURI(const std::string& id) const;
    // The unpaired accessory whose label carries `setupID`, if one can be found now.
    std::optional<std::string> discoverableWithSetupID(const std::string& setupID);

    // What the device holds.
    std::optional<foundation::Value> value(const std::string& id, const std::string& characteristicType,
                                           const std::string& serviceType = "") const;
    bool isPaired(const std::string& id) const;
    int identifyCount(const std::string& id) const;

    // Framework internals -------------------------------------------------------------------
    enum class Pairing { Unpaired, PairedHere, PairedElsewhere };
    struct Device {
        AccessoryDescription description;
        std::string bridgeId;  // for a bridged accessory
        std::map<std::int64_t, foundation::Value> values;
        Pairing pairing = Pairing::Unpaired;
        bool reachable = true;
        bool poweredOn = true;
        int identifyCount = 0;
        std::map<SimOperation, SimScript> scripts;
    };
    // One lock for the simulated world and the framework objects' state.
    static std::recursive_mutex& mutex();
    // The framework's own serial queue: completions and delegate calls run there.
    static std::shared_ptr<dispatch::Queue> queue();
    Device* deviceLocked(const std::string& id);
    // Whether the device answers now (its own and its bridge's power and reachability).
    bool answersLocked(const std::string& id);
    bool discoverableLocked(const std::string& id);
    // Runs one request: after the scripted delay, the scripted error, or (as `needs` says) an
    // unreachable or unpaired device's error, or else `work`'s answer; then `done` once.
    void perform(const std::string& id, SimOperation operation, SimNeeds needs,
                 std::function<std::optional<foundation::Error>()> work, DXErrorCompletion done);
    // Pairs with the setup code (nothing: the code the user would type on the framework's own
    // screen).  `onPaired` runs (locked) before `done` on success.
    void pair(const std::string& id, const std::optional<std::string>& setupCode, std::function<void()> onPaired,
              DXErrorCompletion done);
    void setPairingLocked(const std::string& id, Pairing pairing);
    void writeDeviceValueLocked(const std::string& id, std::int64_t iid, const foundation::Value& value,
                                bool fromController);
    void addBrowser(const std::weak_ptr<DXAccessoryBrowser>& browser);
    void setCore(const std::weak_ptr<HomeCore>& core);

private:
    // The script for the next request, and the world it was taken from.
    struct Scripted {
        std::optional<SimScript> script;
        std::uint64_t generation = 0;
    };
    AccessorySimulator();
    Scripted nextScript(const std::string& id, SimOperation operation);
    // The scripted error, or the error for a device that is gone (unknown, or from before a
    // reset); nothing when the request goes on.
    std::optional<foundation::Error> scriptedOrGoneLocked(const Scripted& scripted, const Device* device) const;
    // Runs `task` on the framework's queue, after the script's delay.
    void runScripted(const Scripted& scripted, std::function<void()> task);
    std::optional<SimScript> takeScriptLocked(const std::string& id, SimOperation operation);
    void loadPairingsLocked();
    void savePairingsLocked();
    void announceLocked(const std::string& id);
    void reportChangeLocked(const std::string& id, std::int64_t iid, const foundation::Value& value);
    void followTargetLocked(const std::string& id, std::int64_t iid, const foundation::Value& value);

    std::map<std::string, Device> devices_;
    std::vector<std::string> order_;
    std::vector<std::weak_ptr<DXAccessoryBrowser>> browsers_;
    std::weak_ptr<HomeCore> core_;
    std::uint64_t generation_ = 0;  // bumps on reset, so stale timers do nothing
    SimManageUsers manageUsers_ = SimManageUsers::InviteUser;
};

foundation::Error makeHomeError(std::int64_t code, const std::string& description);

}  // namespace platform::home
