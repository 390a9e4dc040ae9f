#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXForward.h"
#include "platform/home/device/AccessoryDescription.h"

namespace platform::home {

// The operations a test can script, per accessory.
enum class SimOperation {
    Pair,
    Remove,
    Read,
    Write,
    Notify,
    Identify,
    Rename,
    StartStream,
    StopStream,
    Snapshot,
    Advertisement
};

// How the framework answers one kind of request to one accessory: after a delay on the platform
// clock, with an error or without, or not at all.  `count` limits it to the next calls.
struct SimScript {
    dispatch::Clock::Duration delay{0};
    std::optional<foundation::Error> error;
    bool completes = true;
    int count = -1;  // -1: every call until cleared
};

// What the tester does on the platform's manage-users screen.
enum class SimManageUsers { InviteUser, RemoveUser, Cancel };

// What a request needs of the device: nothing (the controller's own business), an answer, or an
// answer from a device that is paired with this controller.
enum class SimNeeds { Nothing, Answer, Pairing };

// What the devices tell the controller side.  The framework's home store and its accessory
// browsers implement it; calls arrive with frameworkMutex() held.
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    // A device can be found now (unpaired, reachable), or no longer (it was paired).
    virtual void deviceAvailableLocked(const std::string& deviceId) { (void)deviceId; }
    virtual void deviceGoneLocked(const std::string& deviceId) { (void)deviceId; }
    // Who hears of a value the device reports: the characteristic objects whose notifications
    // are enabled, or every object, when the device reports to a controller that disabled them.
    enum class Delivery { Subscribed, AfterUnsubscribe };
    // A value changed on the device itself (not by this controller's write).
    virtual void deviceValueChangedLocked(const std::string& deviceId, std::int64_t iid, const foundation::Value& value,
                                          Delivery delivery) {
        (void)deviceId, (void)iid, (void)value, (void)delivery;
    }
    virtual void deviceServicesChangedLocked(const std::string& deviceId) { (void)deviceId; }
    // The device announces new instance numbers for its services, in the order of its services.
    virtual void deviceServiceInstancesChangedLocked(const std::string& deviceId,
                                                     const std::vector<std::int64_t>& serviceInstances) {
        (void)deviceId, (void)serviceInstances;
    }
    // The person added an accessory to a bridge (AccessorySimulator::addBridgedAccessoryLocked):
    // its description is the world's from now on.
    virtual void deviceBridgedAccessoryAddedLocked(const std::string& bridgeId, const std::string& deviceId) {
        (void)bridgeId, (void)deviceId;
    }
    // Another controller removed the accessory from the home.
    virtual void deviceRemovedByAnotherControllerLocked(const std::string& deviceId) { (void)deviceId; }
    // The camera ended its streams by itself.
    virtual void deviceEndedStreamsLocked(const std::string& deviceId, const std::optional<foundation::Error>& error) {
        (void)deviceId, (void)error;
    }
    // Another controller invited this controller's user into a home (runs on the framework's queue).
    virtual void incomingInvitation(std::int64_t state) { (void)state; }
    // For a world's host only: a controller wrote a value, and what a person sees of the devices
    // changed (values, power, reachability, pairing).
    virtual void deviceWrittenByControllerLocked(const std::string& deviceId, std::int64_t iid,
                                                 const foundation::Value& value) {
        (void)deviceId, (void)iid, (void)value;
    }
    virtual void devicesChangedLocked() {}
};

// The one door between the two sides of the home framework: the controller side (the DX types)
// asks the simulated devices through this interface only, and hears from them through
// DeviceEvents.  The operator side (tests, scripting, operator actions) uses AccessorySimulator.
class DeviceWorld {
public:
    virtual ~DeviceWorld() = default;

    // Lookups.
    virtual std::vector<std::string> deviceIdentifiers() const = 0;
    virtual std::optional<AccessoryDescription> description(const std::string& deviceId) const = 0;
    virtual bool discoverableLocked(const std::string& deviceId) = 0;
    // The unpaired accessory whose label carries `setupID`, if one can be found now.
    virtual std::optional<std::string> discoverableWithSetupID(const std::string& setupID) = 0;
    // Whether the device answers now, and whether it (or its bridge) is paired with this controller.
    virtual bool answersLocked(const std::string& deviceId) = 0;
    virtual bool pairedHereLocked(const std::string& deviceId) = 0;
    virtual SimManageUsers manageUsersAction() const = 0;

    // Requests.  `perform` runs one request: after the scripted delay, the scripted error, or
    // (as `needs` says) an unreachable or unpaired device's error, or else `work`'s answer
    // (run with frameworkMutex() held); then `done` once, on the framework's queue.
    virtual void perform(const std::string& deviceId, SimOperation operation, SimNeeds needs,
                         std::function<foundation::Result<void>()> work, DXErrorCompletion done) = 0;
    // Pairs with the setup code (nothing: the code the user types on the framework's own screen);
    // `onPaired` runs (locked) before `done` on success.
    virtual void pair(const std::string& deviceId, const std::optional<std::string>& setupCode,
                      std::function<void()> onPaired, DXErrorCompletion done) = 0;
    virtual void unpairLocked(const std::string& deviceId) = 0;
    // This controller dropped its pairing with a device that did not answer: the device keeps the
    // pairing it had (so it is not offered and refuses a new pairing until a factory reset).
    virtual void forgetSilentlyLocked(const std::string& deviceId) = 0;
    // What the device holds for a characteristic (null when nothing), and a write by this
    // controller (not reported back as a change).
    virtual foundation::Value readValueLocked(const std::string& deviceId, std::int64_t iid) = 0;
    virtual void writeValueLocked(const std::string& deviceId, std::int64_t iid, const foundation::Value& value) = 0;
    virtual void identifyLocked(const std::string& deviceId) = 0;
    // This controller switched a characteristic's notifications on or off (the request went through).
    virtual void notificationsSwitchedLocked(const std::string& deviceId, std::int64_t iid, bool enabled) = 0;
    // The identifier the device advertises (Bluetooth LE or network service record); empty when none.
    virtual std::string advertisedIdentifierLocked(const std::string& deviceId) = 0;

    // Listeners: the home store (one at a time) and the accessory browsers.
    virtual void setController(std::weak_ptr<DeviceEvents> controller) = 0;
    virtual void addBrowser(std::weak_ptr<DeviceEvents> browser) = 0;

    // How a new home manager sends its first home-list update: nothing for at once, else after
    // the script's delay, or never when the script does not complete.
    virtual std::optional<SimScript> takeHomeListScript() = 0;
};

// The world the process's framework objects reach: its own simulator, or the world of another
// instance it joined (installDeviceWorld).  Objects made for a world of their own (a joined home
// store made beside the process's) keep theirs.
DeviceWorld& deviceWorld();
std::shared_ptr<DeviceWorld> processDeviceWorld();
// Makes `world` the process's world; an empty pointer puts the process's own simulator back.
void installDeviceWorld(std::shared_ptr<DeviceWorld> world);
// One lock for the simulated world and the framework objects' state.
std::recursive_mutex& frameworkMutex();
// The framework's own serial queue: completions and delegate calls run there.
std::shared_ptr<dispatch::Queue> frameworkQueue();

}  // namespace platform::home
