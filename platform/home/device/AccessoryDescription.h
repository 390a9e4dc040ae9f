#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/home/DXCharacteristicMetadata.h"
#include "platform/home/device/KnownTypes.h"

namespace platform::home {

// How a simulated characteristic departs from a sound device; a conforming accessory keeps the
// defaults.  Faulty accessories use these to show one fault each.
struct CharacteristicBehaviour {
    bool notifies = true;  // reports its changes to controllers
    std::optional<foundation::Value> storesOnWrite;  // keeps this instead of what a controller wrote
    std::optional<foundation::Value> afterPowerCycle;  // holds this after the accessory boots
    std::optional<foundation::Value> afterFactoryReset;  // holds this after a factory reset
    bool seenReversed = false;  // Rotation Direction: the blades turn against the value it holds
    bool zeroWhilePowerOff = false;  // reads 0 while its service's Power State is off, whatever it holds
    // Reports its value this long after each time a controller enables its notifications.
    std::optional<dispatch::Clock::Duration> reportsAfterEnable;
    // Keeps reporting to a controller that enabled its notifications and then disabled them.
    bool notifiesAfterDisable = false;
    // Current Heating Cooling State of a thermostat: keeps heating or cooling once the room has
    // reached its target, instead of going off.
    bool staysOnAtTarget = false;
    // Current Heating Cooling State of a thermostat: does not look at the heating and cooling
    // thresholds when the room temperature changes.
    bool ignoresThresholds = false;
    // Takes a write outside the range its metadata declares (the range of its format still holds).
    bool acceptsOutOfRange = false;
};

// How a simulated accessory sleeps.  Paired and left without a request for `sleepsAfter`, it
// sleeps (an operator can also put any accessory to sleep at once); a request wakes it and is
// answered after `wakeTime`, and the changes made on it while it slept are reported once it is
// awake.  In `deepSleep` it does not wake for requests: they fail as unreachable, and the changes
// made while it sleeps are never reported; only a boot wakes it.
struct SleepBehaviour {
    std::optional<dispatch::Clock::Duration> sleepsAfter;  // none: it does not fall asleep by itself
    dispatch::Clock::Duration wakeTime{0};
    bool deepSleep = false;
};

// How a simulated camera departs from an instant, sound one.
struct CameraBehaviour {
    dispatch::Clock::Duration startDelay{0};  // from a stream start request to its confirmation
    bool startStaysStarting = false;  // confirms a start while its stream stays Starting
    bool snapshotFails = false;  // answers every snapshot request with an error
    bool noStreamAfterPowerCycle = false;  // once it lost power, streams again only after a factory reset
    bool noStreamControl = false;  // its camera profile has no stream control: it cannot stream at all
    // Controls its picture does not show, whatever they hold (kPictureControls names them).
    std::vector<std::string> pictureIgnores;
};

// The controls a camera's picture shows, by the names "pictureIgnores" takes.
inline constexpr const char* kPictureControls[] = {
    "NightVision",         "OpticalZoom",         "DigitalZoom",        "ImageRotation",       "ImageMirroring",
    "CurrentHorizontalTilt", "TargetHorizontalTilt", "CurrentVerticalTilt", "TargetVerticalTilt", "SpeakerVolume",
    "SpeakerMute",         "MicrophoneVolume",    "MicrophoneMute"};

// How a simulated accessory's network service record departs from a sound device's across boots
// and firmware updates.
struct NetworkBehaviour {
    bool deviceIDChangesAtBoot = false;  // announces a new device ID after every boot
    bool configNumberChangesAtBoot = false;  // raises its configuration number at every boot
    std::uint64_t configNumberPerUpdate = 1;  // how much an update that changes its services raises it
    // Announces new instance numbers for its services (all but the Information service) after
    // every boot, and raises its configuration number with them.
    bool serviceInstanceIDsChangeAtBoot = false;
    bool deviceIDKeptOnReset = false;  // keeps its device ID across a factory reset
    bool statusFlagStuck = false;  // announces status flag 1 (unpaired) whether paired or not
    // Paired and left this long without a request, it drops off the network until a boot.
    std::optional<dispatch::Clock::Duration> offNetworkAfterIdle;
};

// How a Bluetooth LE accessory keeps its connection and its global state number
// ("simulation"."ble").  A controller's request connects it; it drops the connection after
// `disconnectsAfter` without one.
struct BleBehaviour {
    dispatch::Clock::Duration disconnectsAfter = std::chrono::seconds(30);
    bool stateNumberStatic = false;  // its global state number never changes
    bool stateNumberKeptOnReset = false;  // a factory reset keeps its global state number
};

// How a simulated accessory keeps its pairing: a sound one keeps it over a loss of power.
struct PairingBehaviour {
    bool forgetsAtBoot = false;  // wakes from every boot unpaired, as if factory reset
    bool acceptsWhilePaired = false;  // offered and paired again while it is paired with this controller
    // Takes a pairing only this long after its last boot or factory reset (none: always).
    std::optional<dispatch::Clock::Duration> window;
};

// The NFC tag that comes with an accessory ("discovery"."nfc").  By default it is programmable:
// one URI record holding the accessory's live setup payload (its paired bit follows pairing),
// silent while the accessory has no power, not writable.
struct NfcTagDescription {
    // A printed sticker: the factory payload (paired bit 0), answering with or without power.
    bool sticker = false;
    bool writable = false;
    // Shown in place of the payload while the accessory is paired (a security-class accessory
    // hides its setup code then).
    std::optional<std::string> whilePaired;
    struct Record {
        bool uri = true;  // else a text record
        std::string text;
    };
    // More records after the payload's, in order.
    std::vector<Record> moreRecords;
};

struct CharacteristicDescription {
    std::int64_t instanceId = 0;  // the simulator's address for it, announced unless withheld
    bool instanceIdWithheld = false;  // the file's "instanceId": null: the accessory announces none
    std::string type;
    std::vector<std::string> properties;
    DXCharacteristicMetadata metadata;
    foundation::Value value;  // initial value (null for write-only characteristics)
    std::string description;
    CharacteristicBehaviour behaviour;
    bool requiresDeviceUnlock = false;  // from the type table, or the file's "requiresDeviceUnlock"
};

struct ServiceDescription {
    std::int64_t instanceId = 0;
    bool instanceIdWithheld = false;  // the file's "instanceId": null
    std::string type;
    std::string name;
    bool primary = false;
    std::vector<CharacteristicDescription> characteristics;
};

// One simulated accessory as its file describes it.
struct AccessoryDescription {
    std::string identifier;  // the file's stem; bridged accessories: "<bridge>/<index>"
    std::string name;
    std::string category;  // category type text
    std::string manufacturer, model, serialNumber, firmwareVersion, hardwareVersion;
    std::string setupCode;  // secret: never logged
    // The code printed on the label, when it is not the payload's (a faulty label).  Secret too.
    std::optional<std::string> labelSetupCode;
    // A faulty device takes a new setup ID at every factory reset ("simulation" "setupIdChangesAtReset").
    bool setupIDChangesAtReset = false;
    std::uint64_t transportTypes = 0;
    std::vector<ServiceDescription> services;  // the Information service first
    std::vector<AccessoryDescription> bridged;
    // A bridge's spare accessories, which the person adds to it one by one while it works
    // ("spareBridged"; identifiers "<bridge>/<index>" after the bridged ones).
    std::vector<AccessoryDescription> spareBridged;
    // How many of the added spares the bridge exposes to controllers (none: every one); the
    // others it takes without exposing them ("simulation" "exposesAddedEndpoints", a fault).
    std::optional<std::size_t> exposedAddedEndpoints;
    foundation::Value discovery;  // {"txt", "ble", "setupPayload", "nfc"}, read by discovery
    NfcTagDescription nfcTag;     // from "discovery"."nfc"
    dispatch::Clock::Duration transition = std::chrono::seconds(1);
    dispatch::Clock::Duration discoveryDelay{0};
    bool reachable = true;
    CameraBehaviour camera;
    SleepBehaviour sleep;
    NetworkBehaviour network;
    BleBehaviour ble;
    PairingBehaviour pairing;
    // After a factory reset it answers nothing (no advertisement, no pairing) until it is
    // power-cycled.
    bool silentAfterFactoryReset = false;
    // A deliberately faulty accessory names its one fault and the conforming accessory it
    // otherwise matches (both empty for a conforming accessory).
    std::string fault;
    std::string twin;
};

// Reads accessory files: one JSON document per simulated accessory.
class AccessoryFile {
public:
    // The error says why when the document is malformed or names an unknown type.
    [[nodiscard]] static foundation::Result<AccessoryDescription> parse(const foundation::Value& document,
                                                                        const std::string& identifier,
                                                                        const KnownTypes& types);
    // The verdict table that lives beside the accessory files (which accessory each test case
    // passes or fails on); it describes no accessory.
    static constexpr const char* kVerdictTableFileName = "verdicts.json";
    // Every *.json file of `folder` but the verdict table, in name order; a refused file gives a
    // log line naming the file and the reason, and the others still load.
    static std::vector<AccessoryDescription> loadFolder(const std::filesystem::path& folder, const KnownTypes& types);
    // Whether `value` fits the characteristic format (kind only, not range).
    static bool fitsFormat(const foundation::Value& value, const std::string& format);
    // The smallest and largest value of an integer format (uint8 ... uint64, int); nothing for
    // the other formats.
    static std::optional<std::pair<foundation::Value, foundation::Value>> integerRange(const std::string& format);
    // `value` (which fits the integer format) as an exact integer value: a whole double becomes
    // an integer, unsigned only above the signed range.  Other values are returned unchanged.
    static foundation::Value exactInteger(const foundation::Value& value);
    // Longest delay a file may give (transition, discovery): a day.  Longer, negative or
    // non-finite delays refuse the file.
    static constexpr double kMaxDelaySeconds = 86400;
};

}  // namespace platform::home
