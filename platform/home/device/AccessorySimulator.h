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
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/DeviceWorld.h"
#include "platform/ble/Radio.h"
#include "platform/netservice/LocalNetwork.h"

namespace platform::nfc {
class TPTag;
}

namespace platform::home {

// What a firmware update changes of an accessory's services: it adds a service (a Battery
// service), adds a characteristic to its first service after the Information service (a status
// characteristic it lacks), or changes nothing.
enum class FirmwareChange { AddService, AddCharacteristic, Nothing };

// The world of simulated accessories behind the home framework: each accessory described by a
// file, with its values, its pairing and its reachability; test scripting and operator actions.
// The framework's DX types reach it only through DeviceWorld; the rest is the operator's side.
class AccessorySimulator final : public DeviceWorld {
public:
    // How long pairing waits for an accessory before it gives up with DXErrorOperationCancelled.
    static constexpr dispatch::Clock::Duration kPairingTimeLimit = std::chrono::seconds(60);

    static AccessorySimulator& shared();

    // Reloads every accessory file (from `folder`, else resources/accessories) and the pairing
    // state kept in the data folder; forgets scripts.
    void reset(const std::optional<std::filesystem::path>& folder = std::nullopt);

    // Identifiers of every simulated accessory, bridged ones ("<bridge>/<n>") included.
    std::vector<std::string> accessoryIdentifiers() const;
    std::optional<AccessoryDescription> description(const std::string& id) const override;

    // Scripting.
    void setScript(const std::string& id, SimOperation operation, SimScript script);
    void clearScripts();
    // When the next new home managers send their first home-list update: after the script's
    // delay, or never when it does not complete (its error plays no part).  `count` limits it to
    // the next managers; reset() forgets it.
    void setHomeListScript(SimScript script);

    // Operator actions on the device.
    // Power goes off at once and comes back after `bootTime`: requests in flight fail as
    // unreachable; values the file marks "afterPowerCycle" take that value at boot.
    void powerCycle(const std::string& id, dispatch::Clock::Duration bootTime = std::chrono::seconds(2));
    // Unplugged from power until plugged back; it then boots as after a power cycle.
    void unplug(const std::string& id);
    void plug(const std::string& id, dispatch::Clock::Duration bootTime = std::chrono::seconds(2));
    void factoryReset(const std::string& id);
    // The person installs a firmware update: the accessory goes off at once and boots after
    // `bootTime` with `revision` as its Firmware Version and `change` made to its services.  A
    // change of its services raises its configuration number ("c#", by its file's
    // "configNumberPerUpdate", 1 when none) and is reported to the delegates of its accessories in
    // homes at the boot.  False for an unknown accessory or a change that could not be made.
    bool updateFirmware(const std::string& id, const std::string& revision, FirmwareChange change,
                        dispatch::Clock::Duration bootTime = std::chrono::seconds(2));
    // A change made on the accessory itself (first characteristic of that type, optionally in a
    // service of `serviceType`); reported to controllers with notifications enabled.
    bool changeValue(const std::string& id, const std::string& characteristicType, const foundation::Value& value,
                     const std::string& serviceType = "");
    void setReachable(const std::string& id, bool reachable);
    // Puts the accessory to sleep at once, as its own idle time does (SleepBehaviour).
    void sleep(const std::string& id);
    // Whether it sleeps now (a sleep that its idle time has brought about included); false while
    // it wakes.
    bool isAsleep(const std::string& id) const;
    void pairElsewhere(const std::string& id);
    // Another controller of the home removes the accessory (with a bridge, its bridged ones).
    void removeByAnotherController(const std::string& id);
    // The camera ends its stream by itself, with an error or without.
    void endCameraStream(const std::string& id, std::optional<foundation::Error> error);
    // What the tester does on the manage-users screens from now on (at first: invites a user).
    void setManageUsersAction(SimManageUsers action);
    SimManageUsers manageUsersAction() const override;
    // Another controller invites this one's user into a home.
    void sendIncomingInvitation(std::int64_t state = 1);
    // The accessory changed its services (as after a firmware update); reported to the delegates
    // of its accessories in homes.
    void reportServicesChanged(const std::string& id);
    // The person adds the bridge's next spare accessory to it: it becomes one of the bridge's
    // accessories ("<bridge>/<n>", after the others), raises the bridge's "c#", is kept over a
    // restart, and is told to the world's observer and the home store, which adds it to every home
    // that holds the bridge, last in its list.  A bridge that exposes only some added accessories
    // (AccessoryDescription::exposedAddedEndpoints) takes the others silently: "" then.  Nothing
    // for an unknown accessory or one without a spare left.  `tell`: false while the state file is
    // read back.
    std::optional<std::string> addBridgedAccessoryLocked(const std::string& bridgeId, bool tell = true);

    // The network service instance the accessory advertises now, with its live TXT record:
    // nothing for an accessory without the IP transport, a bridged one, one without power or off
    // the network.  Every change is published to the simulated local network (platform/netservice).
    std::optional<netservice::ServiceInstance> serviceInstance(const std::string& id) const;
    // The Bluetooth LE advertisement the accessory sends now: nothing for an accessory without the
    // Bluetooth LE transport, a bridged one, one without power or off the air.  Manufacturer data
    // of type 6: status flag 1 unpaired and 0 paired, the live device ID, the category and
    // configuration number, the global state number (the state number, 1 to 65535 and round),
    // compatible version 2 and the setup hash.  Every change is sent to the radio (platform/ble).
    std::optional<ble::Advertisement> bleAdvertisement(const std::string& id) const;
    // The publisher name under which the accessory's instance and advertisement are published.
    static std::string servicePublisher(const std::string& id) { return "home/" + id; }

    // The setup payload on the accessory's label (QR code, NFC tag); nothing for a bridged one.
    // It carries the setup code: never log it.
    std::optional<std::string> setupPayloadURI(const std::string& id) const;
    // The accessory's NFC tag as it answers a phone held to it now (see NfcTagDescription): its
    // payload record, then the file's further records.  Nothing for an unknown or bridged
    // accessory, or a programmable tag whose accessory has no power.  It carries the setup code.
    std::shared_ptr<nfc::TPTag> nfcTag(const std::string& id) const;
    // The unpaired accessory whose label carries `setupID`, if one can be found now.
    std::optional<std::string> discoverableWithSetupID(const std::string& setupID) override;

    // What the device holds.
    std::optional<foundation::Value> value(const std::string& id, const std::string& characteristicType,
                                           const std::string& serviceType = "") const;
    bool isPaired(const std::string& id) const;
    int identifyCount(const std::string& id) const;
    // Grows with every change of what a person sees of the devices (values, power, reachability,
    // pairing, a reload), so that a watcher can tell cheaply that nothing changed.
    std::uint64_t changeCount() const;

    // Framework internals -------------------------------------------------------------------
    enum class Pairing { Unpaired, PairedHere, PairedElsewhere };
    struct Device {
        AccessoryDescription description;
        std::string bridgeId;  // for a bridged accessory
        std::map<std::int64_t, foundation::Value> values;
        Pairing pairing = Pairing::Unpaired;
        bool reachable = true;
        bool poweredOn = true;
        std::uint64_t powerOffs = 0;  // how often it lost power: requests in flight across one fail
        std::uint64_t boots = 0;  // the boot in progress; a later unplug or boot voids it
        int identifyCount = 0;
        bool streamless = false;  // a camera that lost its stream at a boot, until a factory reset
        bool streaming = false;  // a camera whose stream a controller started and nothing ended yet
        std::map<SimOperation, SimScript> scripts;
        // What its network service record says of it now (see serviceInstance).
        std::string deviceID;  // kept over power cycles, renewed by a factory reset
        std::uint64_t factoryResets = 0;
        std::uint64_t stateNumber = 1;  // one more at each value change
        std::uint64_t configNumber = 1;  // one more at each change of its services
        // Bluetooth LE: the global state number it advertises (1 to 65535, then 1 again), the
        // time of the last controller request (its connection lasts the file's idle limit after
        // it), and whether the current connection's first write and the current disconnected
        // period's first change of a notifying characteristic have raised the number yet.
        std::uint64_t globalStateNumber = 1;
        std::optional<dispatch::Clock::TimePoint> lastControllerRequest;
        bool writeRaisedNumber = false;
        bool disconnectedChangeRaisedNumber = false;
        bool servicesChangePending = false;  // a firmware update changed its services: told at its boot
        bool silentUntilBoot = false;  // reset while silentAfterFactoryReset: off the network until a boot
        // Sleep: put to sleep (by its idle time or an operator), awake again from `awakeAt` once
        // a request woke it, and the time of its last request (or pairing, or boot).
        bool asleep = false;
        dispatch::Clock::TimePoint awakeAt{0};
        dispatch::Clock::TimePoint lastActive{0};
        std::vector<std::pair<std::int64_t, foundation::Value>> heldReports;  // changes made while it slept
        std::vector<std::int64_t> everSubscribed;  // characteristics whose notifications were ever enabled
        std::string setupID;  // its label's setup ID now (a faulty device may change it at a reset)
        std::uint64_t setupIDResets = 0;  // the resets that changed it
        dispatch::Clock::TimePoint lastStart{0};  // its last boot or factory reset: opens its pairing window
        bool offNetworkWhileIdle = false;  // dropped off the network after its idle time, until a boot
        std::size_t endpointsAdded = 0;  // a bridge: the spares the person added to it
    };
    // One lock for the simulated world and the framework objects' state.
    static std::recursive_mutex& mutex();
    // The framework's own serial queue: completions and delegate calls run there.
    static std::shared_ptr<dispatch::Queue> queue();
    Device* deviceLocked(const std::string& id);
    // Whether the device sleeps now: its idle time passed while paired, or an operator put it to
    // sleep, and no request has woken it since.
    bool asleepLocked(const Device& d) const;
    void setPairingLocked(const std::string& id, Pairing pairing);
    void writeDeviceValueLocked(const std::string& id, std::int64_t iid, const foundation::Value& value,
                                bool fromController);
    // After a change made by hand on the device has been written: a thermostat's room temperature
    // moves its Current Heating Cooling State by its thresholds (cooling above the cooling
    // threshold, heating below the heating one, off between); nothing else follows.
    void changedByHandLocked(const std::string& id, std::int64_t iid);

    // DeviceWorld: what the framework's DX types ask of the devices.
    std::vector<std::string> deviceIdentifiers() const override { return accessoryIdentifiers(); }
    bool discoverableLocked(const std::string& id) override;
    bool answersLocked(const std::string& id) override;
    bool pairedHereLocked(const std::string& id) override;
    // This controller's request: also out of reach while its radio for the accessory's transport
    // is off and no resident controller carries it (ControllerRadios).
    void perform(const std::string& id, SimOperation operation, SimNeeds needs,
                 std::function<foundation::Result<void>()> work, DXErrorCompletion done) override;
    // A joined instance's request, served here: that controller's radios are its own business.
    void performForJoinedController(const std::string& id, SimOperation operation, SimNeeds needs,
                                    DXErrorCompletion done);
    // Whether this controller reaches the device over its transport (a bridged one: its bridge's).
    bool reachesFromHereLocked(const std::string& id);
    void pair(const std::string& id, const std::optional<std::string>& setupCode, std::function<void()> onPaired,
              DXErrorCompletion done) override;
    void unpairLocked(const std::string& id) override { setPairingLocked(id, Pairing::Unpaired); }
    void forgetSilentlyLocked(const std::string& id) override;
    foundation::Value readValueLocked(const std::string& id, std::int64_t iid) override;
    void writeValueLocked(const std::string& id, std::int64_t iid, const foundation::Value& value) override {
        writeDeviceValueLocked(id, iid, value, true);
        if (auto observer = observer_.lock()) observer->deviceWrittenByControllerLocked(id, iid, value);
    }
    void identifyLocked(const std::string& id) override;
    void notificationsSwitchedLocked(const std::string& id, std::int64_t iid, bool enabled) override;
    std::string advertisedIdentifierLocked(const std::string& id) override;
    void setController(std::weak_ptr<DeviceEvents> controller) override;
    void addBrowser(std::weak_ptr<DeviceEvents> browser) override;
    std::optional<SimScript> takeHomeListScript() override;
    // Who serves this world to other instances: it hears every event the controller hears (first),
    // every write of a controller and every change of what a person sees of the devices.
    void setObserver(std::weak_ptr<DeviceEvents> observer);

private:
    void performRequest(const std::string& id, SimOperation operation, SimNeeds needs,
                        std::function<foundation::Result<void>()> work, DXErrorCompletion done, bool thisController);
    // The script for the next request, and the world it was taken from.
    struct Scripted {
        std::optional<SimScript> script;
        std::uint64_t generation = 0;
    };
    AccessorySimulator();
    // A device as its description starts it.
    static Device newDevice(const AccessoryDescription& a, const std::string& bridge);
    Scripted nextScript(const std::string& id, SimOperation operation);
    // Fails with the scripted error, or the error for a device that is gone (unknown, or from
    // before a reset); succeeds when the request goes on.
    [[nodiscard]] foundation::Result<void> scriptedOrGoneLocked(const Scripted& scripted, const Device* device) const;
    // Runs `task` on the framework's queue, after the script's delay, else `delay`.
    void runScripted(const Scripted& scripted, std::function<void()> task,
                     dispatch::Clock::Duration delay = dispatch::Clock::Duration::zero());
    // How long the device itself takes to answer a request: a camera its stream start.
    dispatch::Clock::Duration answerDelay(const std::string& id, SimOperation operation) const;
    // What the device itself refuses: a stream from a camera that lost it, a snapshot from one
    // that cannot take them.  Nothing when it goes on.
    std::optional<foundation::Error> refusalLocked(const Device& device, SimOperation operation) const;
    // The streams of the device (and of the accessories it bridges) end, as when it drops off.
    void endStreamsLocked(const std::string& id);
    std::optional<SimScript> takeScriptLocked(const std::string& id, SimOperation operation);
    void loadPairingsLocked();
    void savePairingsLocked();
    void announceLocked(const std::string& id);
    std::optional<netservice::ServiceInstance> serviceInstanceLocked(const std::string& id) const;
    std::optional<ble::Advertisement> bleAdvertisementLocked(const std::string& id) const;
    // Publishes the accessory's instance and advertisement as they are now, or withdraws them.
    void advertiseLocked(const std::string& id);
    // The accessory that advertises for `id`: its bridge, or itself.
    std::string advertiserOfLocked(const std::string& id) const;
    void reportChangeLocked(const std::string& id, std::int64_t iid, const foundation::Value& value);
    // What the device reports of a value it holds (reads and notifications alike).
    foundation::Value reportedLocked(const Device& device, std::int64_t iid, const foundation::Value& held) const;
    // Sleep: whether the device is between a waking request and being awake.
    bool wakingLocked(const Device& d) const;
    // A request reaches the device: it wakes when it can; the delay before it can answer.
    dispatch::Clock::Duration wakeForRequestLocked(const std::string& id);
    // The device is awake: what it held back is reported.
    void awakeLocked(const std::string& id);
    const CharacteristicDescription* characteristicLocked(const Device& d, std::int64_t iid) const;
    void followTargetLocked(const std::string& id, std::int64_t iid, const foundation::Value& value);
    // The room temperature of a thermostat has followed its target: it goes off.
    void thermostatAtTargetLocked(const std::string& id, std::int64_t currentIid);
    // Power losses of the device and of its bridge.
    std::uint64_t powerOffsLocked(const std::string& id);
    void unplugLocked(Device& d);
    void bootLocked(const std::string& id, dispatch::Clock::Duration bootTime);
    // Bluetooth LE connection and global state number (see Device::globalStateNumber).
    bool bleConnectedLocked(const Device& d) const;
    // A controller's request reached the accessory that advertises for `id`: it is connected.
    void controllerRequestLocked(const std::string& id);
    // One more on the global state number of the accessory that advertises for `id`, unless its
    // file keeps the number fixed; its advertisement sent again.
    void raiseGlobalStateNumberLocked(const std::string& id);
    // The configuration number of the accessory that advertises for `id`, `step` times one more
    // (from 4294967295 round to 1); its record published again.
    void raiseConfigNumberLocked(const std::string& id, std::uint64_t step);
    // A device that drops off the network after its idle time: looks again once that time can
    // have passed since its last request.
    void watchIdleLocked(const std::string& id);

    std::map<std::string, Device> devices_;
    std::vector<std::string> order_;
    std::vector<std::string> advertised_;  // publishers of the instances published so far
    std::vector<std::weak_ptr<DeviceEvents>> browsers_;
    std::weak_ptr<DeviceEvents> controller_;
    std::weak_ptr<DeviceEvents> observer_;
    // The observer hears first (a world's host tells the joined instances before its own home
    // store changes its records), then the controller.
    template <class F>
    void tellLocked(F&& f) {
        if (auto observer = observer_.lock()) f(*observer);
        if (auto controller = controller_.lock()) f(*controller);
    }
    void noteChangeLocked();
    std::uint64_t generation_ = 0;  // bumps on reset, so stale timers do nothing
    std::uint64_t changes_ = 0;  // see changeCount
    SimManageUsers manageUsers_ = SimManageUsers::InviteUser;
    std::optional<SimScript> homeListScript_;
};

}  // namespace platform::home
