#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/home/device/AccessorySimulator.h"

namespace platform::home {

// One value the device holds, as the person at the accessory sees it.
struct OperatorValue {
    std::string service;  // the service's name
    std::string serviceType;  // its type identifier
    std::string characteristic;  // display name, e.g. "Brightness"
    std::string characteristicType;
    foundation::Value value;
};

// What the person sees of one simulated accessory.
struct OperatorAccessoryState {
    std::string name;
    std::string identifier;  // the accessory file's stem; "<bridge>/<n>" for a bridged one
    bool paired = false;  // with this controller or another one
    bool reachable = false;  // powered and on the network
    bool poweredOn = true;
    bool asleep = false;  // it wakes at the next request, unless it sleeps deeply
    std::vector<OperatorValue> values;  // the readable characteristics, service by service
    // What a person sees that no characteristic reads, in service order: for a fan "Blades
    // turning clockwise" or "Blades turning counterclockwise" (by which way its blades really
    // turn) while its Power State is on and the device has power, else "Blades still".
    std::vector<std::string> observed;
    // A camera's picture while it streams (device/CameraPicture.h); "" otherwise.
    std::string picture;
    // A bridge with spare accessories: how many the person can still add to it.
    std::optional<std::size_t> spareEndpoints;
};

// The hands of the person at the simulated accessories: what the test cases ask them to do, by
// accessory name (or identifier), for the program's front end and for scripts.  Every action runs
// on the platform clock and reaches the home framework as a real device's would: value changes
// as notifications, a powered-off or unreachable device as unreachable errors, a factory reset as
// an unpaired accessory that the browser offers again.  An unknown accessory is an error with
// code kUnknownAccessory that names it, never a crash.
// An invitation into a home that waits for its invitee's answer.
struct OperatorInvitation {
    std::string home;  // the home's name
    std::string homeIdentifier;
    std::string from;  // the account that owns the home
    std::string to;  // the invited account
};

// What the person sees on the controller's own panel.
struct OperatorControllerState {
    std::string account;  // the process's controller account
    bool signedIn = true;
    std::string manageUsers;  // what the tester does on the manage-users screen: "invite", "remove", "cancel"
    std::vector<OperatorInvitation> invitations;
    bool wifi = true;  // this controller's Wi-Fi (its Bluetooth is the phone radio of platform/ble)
    bool residentController = false;  // a resident controller is set up in the home
};

class OperatorActions {
public:
    static constexpr const char* kErrorDomain = "platform.home.operator";
    enum Code : std::int64_t {
        kUnknownAccessory = 1,
        kUnknownCharacteristic = 2,
        kValueRefused = 3,
        kPoweredOff = 4,
        kNoInvitation = 5,
        kUnknownChoice = 6,
        // A tag held to the phone while no reader session polls; a tag that does not answer.
        kNoNfcReaderPolling = 7,
        kNfcTagSilent = 8,
        // An endpoint asked of an accessory that is no bridge, or of a bridge with no spare left.
        kNoSpareEndpoint = 9,
    };
    static constexpr dispatch::Clock::Duration kBootTime = std::chrono::seconds(2);

    explicit OperatorActions(AccessorySimulator& simulator);

    // Every simulated accessory, in file order, bridged ones after their bridge.
    std::vector<OperatorAccessoryState> list() const;
    [[nodiscard]] foundation::Result<OperatorAccessoryState> state(const std::string& name) const;

    // The accessory runs its identify routine, as when its button is pressed.
    [[nodiscard]] foundation::Result<void> identify(const std::string& name);
    [[nodiscard]] foundation::Result<void> powerCycle(const std::string& name,
                                                      dispatch::Clock::Duration bootTime = kBootTime);
    [[nodiscard]] foundation::Result<void> factoryReset(const std::string& name);
    // Installs a firmware update of `revision` (a text of at most 64 bytes, not empty) that makes
    // `change` to the accessory's services: it goes off at once and boots after `bootTime` with
    // the new Firmware Version.  A device without power cannot be updated; a change the device
    // cannot take (a characteristic for an accessory without a service of its own, or one that
    // has every status characteristic already) is refused.
    [[nodiscard]] foundation::Result<void> updateFirmware(const std::string& name, const std::string& revision,
                                                          FirmwareChange change,
                                                          dispatch::Clock::Duration bootTime = kBootTime);
    // The change named by the interface's texts: "addService", "addCharacteristic", "none".
    static std::optional<FirmwareChange> firmwareChangeNamed(const std::string& text);
    static constexpr std::size_t kMaxRevisionLength = 64;
    [[nodiscard]] foundation::Result<void> unplug(const std::string& name);
    [[nodiscard]] foundation::Result<void> plug(const std::string& name,
                                                dispatch::Clock::Duration bootTime = kBootTime);
    // A change made on the device itself: the first characteristic of that type (name such as
    // "Brightness", or type identifier), in a service of `serviceType` when one is given.  The
    // value must fit the characteristic's format; a device without power takes no change.
    [[nodiscard]] foundation::Result<void> changeValue(const std::string& name, const std::string& characteristic,
                                                       const foundation::Value& value,
                                                       const std::string& serviceType = "");
    // The accessory goes to sleep at once, as when it has been idle long enough (its file's
    // "sleepsAfterSeconds"): a request wakes it unless it sleeps deeply.  A device without power
    // cannot.
    [[nodiscard]] foundation::Result<void> sleep(const std::string& name);
    // The person holds the phone to the accessory's NFC tag: the polling reader session detects
    // it.  kNoNfcReaderPolling ("no NFC reader session is polling") when none polls, kNfcTagSilent
    // when the tag does not answer (a bridged accessory has none; a programmable one needs power).
    [[nodiscard]] foundation::Result<void> presentNfcTag(const std::string& name);
    // The person adds the next spare accessory to a bridge (its own app's "add endpoint"): a
    // paired bridge's controllers get it as a new accessory of the home, last in its list
    // (AccessorySimulator::addBridgedAccessoryLocked).  kNoSpareEndpoint for an accessory that is no
    // bridge with spares or has none left, kPoweredOff for a bridge without power.
    [[nodiscard]] foundation::Result<void> addBridgedAccessory(const std::string& bridge);
    [[nodiscard]] foundation::Result<void> goUnreachable(const std::string& name);
    [[nodiscard]] foundation::Result<void> comeBack(const std::string& name);

    // The person at the controller.  The state of the controller panel.
    OperatorControllerState controller() const;
    // Accepts the oldest invitation waiting for `account` (empty: for anyone): the home becomes
    // visible to the invitee's managers.  An error with code kNoInvitation when none waits.
    [[nodiscard]] foundation::Result<void> acceptInvitation(const std::string& account = "");
    // Signs the device out of its platform account (no identity token), and in again.
    void signOut();
    void signIn();
    // What the tester does on the next manage-users screens: "invite", "remove" or "cancel"; another
    // text is an error with code kUnknownChoice that names it.
    [[nodiscard]] foundation::Result<void> setManageUsers(const std::string& choice);
    // Switches this controller's Wi-Fi: off, its requests no longer reach IP accessories, unless a
    // resident controller carries them (ControllerRadios).
    void setWiFi(bool on);
    // Sets up a resident controller in the home, through which requests still go when this
    // controller's radios are off; and takes it away again.
    void setUpResidentController();
    void removeResidentController();

private:
    // The identifier of the accessory with that name, else with that identifier.
    [[nodiscard]] foundation::Result<std::string> find(const std::string& name) const;

    AccessorySimulator& simulator_;
};

}  // namespace platform::home
