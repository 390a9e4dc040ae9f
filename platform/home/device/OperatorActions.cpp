/*
 * Carries out what a person can do to the simulated accessories and to the controller, and reports
 * what that person would see. Accessory calls turn a name into an identifier through find, check
 * the state they depend on under the simulator's mutex, and then act through the simulator. find
 * gives up the mutex when it returns, so methods that inspect the device look it up again and
 * allow for its absence. Controller calls work on HomeCore, the account, the radios or the
 * simulator's manage-users setting. The refusals made here share one error domain and differ by
 * code.
 */
#include "platform/home/device/OperatorActions.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/foundation/UbiquityAccount.h"
#include "platform/home/ControllerRadios.h"
#include "platform/home/DXConstants.h"
#include "platform/home/HomeCore.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/device/AccessorySimulator.h"
#include "platform/home/device/CameraPicture.h"
#include "platform/home/device/KnownTypes.h"
#include "platform/nfc/NfcErrors.h"
#include "platform/nfc/TPHardwareManager.h"

namespace platform::home {
using foundation::Error;
using foundation::Result;
using foundation::Value;

namespace {

// Callers tell refusals apart by `code`; the description is the text for the person and often
// carries the accessory's name.
Error operatorError(std::int64_t code, const std::string& description) {
    return Error::withDescription(OperatorActions::kErrorDomain, code, description);
}

// Type texts are hexadecimal and may come in either case, so comparisons in this code pass both
// sides through here.
std::string upperTypeText(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// What a person sees of the fan services: which way the blades turn, or that they stand still.
std::vector<std::string> observedLocked(const AccessorySimulator::Device& d) {
    std::vector<std::string> seen;
    // A characteristic without a stored value reads as null, which keeps "nothing held" apart from
    // a missing characteristic.
    const auto held = [&](const CharacteristicDescription& c) {
        auto v = d.values.find(c.instanceId);
        return v == d.values.end() ? Value() : v->second;
    };
    for (const auto& s : d.description.services) {
        if (upperTypeText(s.type) != upperTypeText(DXServiceTypeFan)) continue;
        bool on = false;
        // Stays empty when the fan has no rotation characteristic; the text then names no
        // direction.
        std::optional<bool> clockwise;
        for (const auto& c : s.characteristics) {
            if (upperTypeText(c.type) == upperTypeText(DXCharacteristicTypePowerState)) on = held(c).numberOr(0) != 0;
            // The inequality flips the direction for a device that is seen reversed. Value 0 gives
            // true, and with seenReversed set true != true is false, so the blades are seen
            // turning counterclockwise; value 1 on the same device gives false != true, clockwise.
            if (upperTypeText(c.type) == upperTypeText(DXCharacteristicTypeRotationDirection))
                clockwise = (held(c).numberOr(0) == 0) != c.behaviour.seenReversed;  // 0 is clockwise
        }
        // Power is checked as well as the switch, because a device without power has still blades
        // whatever value it holds.
        if (!on || !d.poweredOn) seen.emplace_back("Blades still");
        else if (!clockwise) seen.emplace_back("Blades turning");
        else seen.emplace_back(*clockwise ? "Blades turning clockwise" : "Blades turning counterclockwise");
    }
    return seen;
}

bool readable(const CharacteristicDescription& c) {
    return std::find(c.properties.begin(), c.properties.end(), DXCharacteristicPropertyReadable) != c.properties.end();
}

}  // namespace

OperatorActions::OperatorActions(AccessorySimulator& simulator) : simulator_(simulator) {}

// Accepts a description name or an identifier. Names are searched first, so a name wins over an
// equal identifier, and of two accessories with one name the first in the simulator's order is
// returned. The comparison is exact, case included.
Result<std::string> OperatorActions::find(const std::string& name) const {
    std::lock_guard lock(AccessorySimulator::mutex());
    const auto ids = simulator_.accessoryIdentifiers();
    for (const auto& id : ids) {
        if (const auto* d = simulator_.deviceLocked(id); d && d->description.name == name) return id;
    }
    if (std::find(ids.begin(), ids.end(), name) != ids.end()) return name;
    return operatorError(kUnknownAccessory, "unknown accessory: " + name);
}

// No lock spans the loop. An accessory that goes away between the listing and its state call gives
// an error there and is left out of the list.
std::vector<OperatorAccessoryState> OperatorActions::list() const {
    std::vector<OperatorAccessoryState> out;
    for (const auto& id : simulator_.accessoryIdentifiers()) {
        if (auto s = state(id)) out.push_back(std::move(*s));
    }
    return out;
}

Result<OperatorAccessoryState> OperatorActions::state(const std::string& name) const {
    const std::string id = TRY(find(name));
    std::lock_guard lock(AccessorySimulator::mutex());
    // Looked up again because find released the mutex; from here to the return one lock covers all
    // reads, so the values, the observations and the picture belong to the same moment.
    auto* d = simulator_.deviceLocked(id);
    if (!d) return operatorError(kUnknownAccessory, "unknown accessory: " + name);
    OperatorAccessoryState s;
    s.name = d->description.name;
    s.identifier = id;
    s.paired = simulator_.isPaired(id);
    s.reachable = simulator_.answersLocked(id);
    s.poweredOn = d->poweredOn;
    s.asleep = simulator_.asleepLocked(*d);
    for (const auto& service : d->description.services) {
        for (const auto& c : service.characteristics) {
            if (!readable(c)) continue;
            // A readable characteristic without a stored value is still listed, with a null value.
            auto v = d->values.find(c.instanceId);
            s.values.push_back(
                {service.name, service.type, c.description, c.type, v == d->values.end() ? Value() : v->second});
        }
    }
    s.observed = observedLocked(*d);
    // With 3 spare accessories and 1 already added, 2 are left. The field is not set on an
    // accessory that has no spares in its description.
    if (!d->description.spareBridged.empty())
        s.spareEndpoints = d->description.spareBridged.size() - d->endpointsAdded;
    // There is a picture only while the camera streams. The reader calls a locked method, which
    // the mutex taken above covers.
    if (d->streaming)
        s.picture = cameraPicture(d->description, [&](std::int64_t iid) { return simulator_.readValueLocked(id, iid); });
    return s;
}

Result<void> OperatorActions::identify(const std::string& name) {
    const std::string id = TRY(find(name));
    std::lock_guard lock(AccessorySimulator::mutex());
    simulator_.identifyLocked(id);
    return {};
}

// Checks in the order a person would notice: a reader must be polling, then the tag must answer,
// and only then is it shown to the reader. No simulator lock is held around these calls.
Result<void> OperatorActions::presentNfcTag(const std::string& name) {
    const std::string id = TRY(find(name));
    auto& field = nfc::TPHardwareManager::sharedHardwareManager();
    // A phone that does not poll reads nothing, whatever is held to it.
    if (!field.isPolling()) return operatorError(kNoNfcReaderPolling, nfc::kNotPollingText);
    auto tag = simulator_.nfcTag(id);
    if (!tag) return operatorError(kNfcTagSilent, "the NFC tag of " + name + " does not answer");
    // Polling can end after the check above, so a refused presentation gives the same error as no
    // polling at all.
    auto shown = field.presentTags({tag});
    if (!shown) return operatorError(kNoNfcReaderPolling, nfc::kNotPollingText);
    return {};
}

Result<void> OperatorActions::powerCycle(const std::string& name, dispatch::Clock::Duration bootTime) {
    // TRY returns find's error from this method, so an unknown name does not reach the simulator.
    // The other one-line actions work the same way.
    simulator_.powerCycle(TRY(find(name)), bootTime);
    return {};
}

Result<void> OperatorActions::factoryReset(const std::string& name) {
    simulator_.factoryReset(TRY(find(name)));
    return {};
}

// Refusals come in a fixed order: unknown accessory, unfit revision text, no power, and last an
// update the simulator itself turns down.
Result<void> OperatorActions::updateFirmware(const std::string& name, const std::string& revision,
                                             FirmwareChange change, dispatch::Clock::Duration bootTime) {
    const std::string id = TRY(find(name));
    // The limit counts bytes, not characters, so a character that takes two bytes in UTF-8 counts
    // twice.
    if (revision.empty() || revision.size() > kMaxRevisionLength)
        return operatorError(kValueRefused, "a firmware revision is a text of 1 to " +
                                                std::to_string(kMaxRevisionLength) + " bytes");
    {
        // The braces release the mutex before the simulator's own update call. A device that is
        // gone by now passes this check, and the outcome is left to that call.
        std::lock_guard lock(AccessorySimulator::mutex());
        const auto* d = simulator_.deviceLocked(id);
        if (d && !d->poweredOn) return operatorError(kPoweredOff, d->description.name + " has no power");
    }
    if (!simulator_.updateFirmware(id, revision, change, bootTime))
        return operatorError(kValueRefused, name + " cannot take that update");
    return {};
}

// The spelling must match exactly. "none" is a valid answer meaning an update without a change of
// services, while nullopt means the text was not understood; callers must keep the two apart.
std::optional<FirmwareChange> OperatorActions::firmwareChangeNamed(const std::string& text) {
    if (text == "addService") return FirmwareChange::AddService;
    if (text == "addCharacteristic") return FirmwareChange::AddCharacteristic;
    if (text == "none") return FirmwareChange::Nothing;
    return std::nullopt;
}

Result<void> OperatorActions::unplug(const std::string& name) {
    simulator_.unplug(TRY(find(name)));
    return {};
}

Result<void> OperatorActions::plug(const std::string& name, dispatch::Clock::Duration bootTime) {
    simulator_.plug(TRY(find(name)), bootTime);
    return {};
}

Result<void> OperatorActions::sleep(const std::string& name) {
    const std::string id = TRY(find(name));
    {
        // As in updateFirmware, the lock covers only the power check and ends before the simulator
        // is called.
        std::lock_guard lock(AccessorySimulator::mutex());
        const auto* d = simulator_.deviceLocked(id);
        if (d && !d->poweredOn) return operatorError(kPoweredOff, d->description.name + " has no power");
    }
    simulator_.sleep(id);
    return {};
}

Result<void> OperatorActions::addBridgedAccessory(const std::string& bridge) {
    const std::string id = TRY(find(bridge));
    std::lock_guard lock(AccessorySimulator::mutex());
    const auto* d = simulator_.deviceLocked(id);
    if (!d) return operatorError(kUnknownAccessory, "unknown accessory: " + bridge);
    // A reference into the device's description, used only while the mutex is held.
    const auto& name = d->description.name;
    if (d->description.spareBridged.empty()) return operatorError(kNoSpareEndpoint, name + " is no bridge with spare accessories");
    // The count of added accessories also marks how far the spares are used up: with 2 spares and
    // 2 added, 2 >= 2 refuses a third.
    if (d->endpointsAdded >= d->description.spareBridged.size())
        return operatorError(kNoSpareEndpoint, name + " has no spare accessory left");
    if (!d->poweredOn) return operatorError(kPoweredOff, name + " has no power");
    // The checks above ran under this same lock, so the counts they saw still hold. The call's
    // result is dropped on purpose, as the cast shows.
    static_cast<void>(simulator_.addBridgedAccessoryLocked(id));
    return {};
}

Result<void> OperatorActions::goUnreachable(const std::string& name) {
    simulator_.setReachable(TRY(find(name)), false);
    return {};
}

Result<void> OperatorActions::comeBack(const std::string& name) {
    simulator_.setReachable(TRY(find(name)), true);
    return {};
}

// Changes a value as if by hand on the device. The first matching characteristic in description
// order is used, and the method returns there, with an error or after writing, so later matches
// are not touched; pass a service type to pick another.
Result<void> OperatorActions::changeValue(const std::string& name, const std::string& characteristic,
                                          const Value& value, const std::string& serviceType) {
    const std::string id = TRY(find(name));
    auto types = KnownTypes::shared();
    std::string type = characteristic;
    // A known name such as "PowerState" becomes its type. Text the table does not know is kept as
    // it is, so a type found only in a description can still match.
    if (const auto* k = types->characteristic(characteristic)) type = k->type;
    std::string service = serviceType;
    // An empty service type finds nothing here, as load refuses entries without a name or a valid
    // type. It stays empty, and the loop below then accepts any service.
    if (const auto* k = types->service(serviceType)) service = k->type;
    std::lock_guard lock(AccessorySimulator::mutex());
    auto* d = simulator_.deviceLocked(id);
    if (!d) return operatorError(kUnknownAccessory, "unknown accessory: " + name);
    for (const auto& s : d->description.services) {
        if (!service.empty() && upperTypeText(s.type) != upperTypeText(service)) continue;
        for (const auto& c : s.characteristics) {
            if (upperTypeText(c.type) != upperTypeText(type)) continue;
            const std::string format = c.metadata.format.value_or("");
            bool fits = AccessoryFile::fitsFormat(value, format);
            // The range is tested only when the value already fits the format. Both ends are
            // allowed.
            if (auto range = AccessoryFile::integerRange(format); fits && range)
                fits = !(value < range->first) && !(value > range->second);
            if (!fits)
                return operatorError(kValueRefused, c.description + " of " + d->description.name + " does not take " +
                                                        value.description() + " (format " + format + ")");
            // Comes after the format check, so an unfit value is reported as refused even when the
            // device is off.
            if (!d->poweredOn) return operatorError(kPoweredOff, d->description.name + " has no power");
            Value kept = value;
            // The value is stored in the kind its format calls for, whatever kind the caller gave:
            // for a bool format the integer 1 becomes true and 0 becomes false.
            if (AccessoryFile::integerRange(format)) kept = AccessoryFile::exactInteger(value);
            if (format == DXCharacteristicMetadataFormatFloat) kept = Value(value.numberOr(0));
            if (format == DXCharacteristicMetadataFormatBool && value.kind() != Value::Kind::Bool)
                kept = Value(value.integerOr(0) != 0);
            // Done by hand, a change of a current state (turning the lock's key) moves its target
            // with it, as far as the target's limits go.  A measurement (a room heated by hand, a
            // float) leaves its target where it is.
            for (const auto& target : s.characteristics) {
                if (format == DXCharacteristicMetadataFormatFloat) break;
                // The link is read from the target's side: its table entry names the current state
                // it belongs to. A target type that the table does not know is never moved.
                const auto* known = types->characteristic(target.type);
                if (!known || upperTypeText(known->currentState) != upperTypeText(c.type)) continue;
                const auto& m = target.metadata;
                // Only this target is skipped; the changed value itself is still written. With a
                // target maximum of 1, a current state set to 2 leaves the target where it was,
                // and a set to 1 moves it to 1. Missing limits do not restrict.
                if (!kept.isNumber() || (m.minimumValue && kept < *m.minimumValue) ||
                    (m.maximumValue && kept > *m.maximumValue))
                    continue;
                simulator_.writeDeviceValueLocked(id, target.instanceId, kept, false);
            }
            simulator_.writeDeviceValueLocked(id, c.instanceId, kept, false);
            // Runs after the writes and under the same lock, so the device already holds the new
            // value.
            simulator_.changedByHandLocked(id, c.instanceId);
            return {};
        }
    }
    return operatorError(kUnknownCharacteristic, d->description.name + " has no characteristic " + characteristic +
                                                     (serviceType.empty() ? "" : " in a " + serviceType + " service"));
}

// --- The person at the controller -----------------------------------------------------------------

namespace {
// One spelling for both directions: controller() reports these words and setManageUsers compares
// against them. The switch has no default, so compilers can warn when an action is added; the
// final return serves a value outside the enumerators.
const char* choiceName(SimManageUsers action) {
    switch (action) {
        case SimManageUsers::InviteUser: return "invite";
        case SimManageUsers::RemoveUser: return "remove";
        case SimManageUsers::Cancel: return "cancel";
    }
    return "invite";
}
}  // namespace

OperatorControllerState OperatorActions::controller() const {
    OperatorControllerState out;
    auto core = HomeCore::acquire();
    {
        // The lock covers only the HomeCore reads. The account, radio and manage-users settings
        // are read after it is released, so the result is not one single snapshot.
        std::lock_guard lock(frameworkMutex());
        out.account = core->controllerAccountLocked();
        for (const auto& i : core->pendingInvitationsLocked({}))
            out.invitations.push_back({i.homeName, i.homeId, i.from, i.to});
    }
    out.signedIn = foundation::UbiquityAccount::isSignedIn();
    out.manageUsers = choiceName(simulator_.manageUsersAction());
    out.wifi = ControllerRadios::wifiOn();
    out.residentController = ControllerRadios::hasResidentController();
    return out;
}

// Accepts the first waiting invitation. An empty account names no addressee, so the one in that
// invitation is used for accepting.
Result<void> OperatorActions::acceptInvitation(const std::string& account) {
    auto core = HomeCore::acquire();
    std::lock_guard lock(frameworkMutex());
    auto waiting = core->pendingInvitationsLocked(account);
    if (waiting.empty())
        return operatorError(kNoInvitation,
                             account.empty() ? "No invitation is waiting." : "No invitation is waiting for " + account);
    // Passes on the addressee of the invitation found, not the `account` argument, which may be
    // empty. Accepting can still fail, and that is reported like having no invitation.
    if (!core->acceptInvitationLocked(waiting.front().to))
        return operatorError(kNoInvitation, "No invitation is waiting for " + waiting.front().to);
    return {};
}

void OperatorActions::signOut() { foundation::UbiquityAccount::signOut(); }

void OperatorActions::signIn() { foundation::UbiquityAccount::signIn(); }

void OperatorActions::setWiFi(bool on) { ControllerRadios::setWiFiOn(on); }

void OperatorActions::setUpResidentController() { ControllerRadios::setResidentController(true); }

void OperatorActions::removeResidentController() { ControllerRadios::setResidentController(false); }

Result<void> OperatorActions::setManageUsers(const std::string& choice) {
    // A new action must be added to this list as well as to choiceName, or its word is refused as
    // unknown.
    for (auto action : {SimManageUsers::InviteUser, SimManageUsers::RemoveUser, SimManageUsers::Cancel}) {
        if (choice == choiceName(action)) {
            simulator_.setManageUsersAction(action);
            return {};
        }
    }
    return operatorError(kUnknownChoice, "Unknown manage-users choice: " + choice);
}

}  // namespace platform::home
