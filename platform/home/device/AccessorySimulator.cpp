/*
 * Simulates a set of home accessories read from files and answers a controller's requests against
 * them. A request enters through perform or pair, becomes a task on one serial queue, and takes
 * the recursive mutex there to check reach, pairing and simulated failures before its work runs;
 * the completion is called after the lock is released. Methods ending in Locked expect their
 * caller to hold that mutex. State changes flow outward: they raise a change count, tell the
 * listeners, and republish the network record and the Bluetooth LE advertisement. Delayed device
 * work carries the generation it started in, so a reset voids it.
 */
#include "platform/home/device/AccessorySimulator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "platform/crypto/Digest.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/Serialization.h"
#include "platform/foundation/Text.h"
#include "platform/home/ControllerRadios.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/HomeJson.h"
#include "platform/home/HomeLog.h"
#include "platform/home/device/KnownTypes.h"
#include "platform/home/device/SetupPayload.h"
#include "platform/netservice/HardwareAddress.h"
#include "platform/nfc/TPTag.h"
#include "platform/netservice/TXTRecord.h"

namespace platform::home {
using foundation::Error;
using foundation::Value;
namespace fs = std::filesystem;

// Keeps the error domain in one place, so the refusals below differ only in their code and text.
Error makeHomeError(std::int64_t code, const std::string& description) {
    return Error::withDescription(DXErrorDomain, code, description);
}

namespace {

// How far a device that renumbers its services at boot moves their numbers.
constexpr std::int64_t kRenumberStep = 100;

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which a plain char above 127 can become.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Keeps the decimal digits in order, so a code typed with dashes equals one without: "123-45-678"
// and "12345678" both give "12345678". The result stays text, which keeps leading zeros in the
// comparison.
std::string digitsOf(const std::string& code) {
    std::string out;
    for (char c : code) {
        if (std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
    }
    return out;
}

// Holds the pairings and the number of spares added to each bridge from one run to the next:
// savePairingsLocked writes it, and loadPairingsLocked reads it back during a reset.
fs::path stateFile() { return foundation::Folders::library() / "HomeData" / "simulator.json"; }

// The first `length` bytes of the SHA-512 digest of `text` (nothing should the library refuse).
foundation::Data digestPrefix(const std::string& text, std::size_t length) {
    auto digest = crypto::sha512(text);
    // An empty result lets a caller notice the failure: the Bluetooth LE advertisement finds it by
    // its total size.
    if (!digest) {
        HomeLog::error(digest.error().localizedDescription());
        return {};
    }
    // SHA-512 gives 64 bytes, so the lengths asked for here, 4 and 6, only cut the digest and
    // never pad it.
    digest->resize(length);
    return *digest;
}

// The device ID an accessory starts with: its record's "id", else (one with the Bluetooth LE
// transport only) its advertisement's "deviceId", else one made from its file's name; "" for an
// accessory that advertises nothing.
std::string initialDeviceID(const AccessoryDescription& a, bool advertises) {
    if (const auto* id = a.discovery["txt"]["id"].text()) return *id;
    if (!advertises) return {};
    // An accessory with the IP transport, alone or beside Bluetooth LE, does not look at the
    // advertisement's ID and goes on to the derived one.
    if (!(a.transportTypes & DXAccessoryTransportTypeIP)) {
        if (const auto* id = a.discovery["ble"]["deviceId"].text()) return *id;
    }
    // Six digest bytes fill the six octets of a hardware address. Nothing random goes in, so a
    // controller that remembers the ID still finds the accessory in the next run.
    return netservice::HardwareAddressToCString(digestPrefix("device/" + a.identifier, 6));
}

// Whether the accessory sends anything of its own (a record or an advertisement).
bool advertisesItself(const AccessoryDescription& a, const std::string& bridge) {
    // A bridged accessory has a non-empty bridge identifier and is reached through that bridge, so
    // it sends nothing itself whatever transports its description names.
    return bridge.empty() &&
           (a.transportTypes & (DXAccessoryTransportTypeIP | DXAccessoryTransportTypeBluetoothLE)) != 0;
}

// The device ID after the accessory's `resets`-th factory reset: made from the one it started
// with, the same in every run.
std::string renewedDeviceID(const std::string& first, std::uint64_t resets) {
    // The count is part of the hashed text, so successive resets give different IDs although all
    // start from the same one: the second reset hashes the first ID followed by "/reset/2".
    return netservice::HardwareAddressToCString(digestPrefix(first + "/reset/" + std::to_string(resets), 6));
}

// A TXT value from the file: a text as it is, a number in decimal.
std::optional<std::string> txtFileValue(const Value& v) {
    if (const auto* t = v.text()) return *t;
    if (auto i = v.integer()) return std::to_string(*i);
    // Callers with a default replace this through value_or; a caller without one, as for "pv",
    // passes it on and the key is left out of the record.
    return std::nullopt;
}

// The device ID an accessory that renews it at every boot announces after one: made from the one
// it had, the same in every run.
std::string bootedDeviceID(const std::string& before) {
    // Needs no counter, unlike renewedDeviceID: each result is the input of the next boot, so the
    // IDs form a chain.
    return netservice::HardwareAddressToCString(digestPrefix(before + "/boot", 6));
}

std::string upperText(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// What a firmware update adds to the accessory `a`: a Battery service, or a status characteristic
// that its first service after the Information service lacks; parsed as a file would be, so it
// takes the type table's metadata, and numbered after the accessory's own instances.
foundation::Result<void> applyFirmwareChange(AccessoryDescription& a, FirmwareChange change) {
    if (change == FirmwareChange::Nothing) return {};
    auto types = KnownTypes::shared();
    // A new number must clash with neither a service nor a characteristic, so the search covers
    // both and ends one above the highest: services 1 and 8 with characteristics up to 12 give 13.
    std::int64_t next = 1;
    for (const auto& s : a.services) {
        next = std::max(next, s.instanceId + 1);
        for (const auto& c : s.characteristics) next = std::max(next, c.instanceId + 1);
    }
    // Stays null when the accessory has no service besides the Information service; a change that
    // adds a characteristic is then refused below.
    ServiceDescription* target = nullptr;
    for (auto& s : a.services) {
        if (upperText(s.type) != upperText(DXServiceTypeAccessoryInformation)) {
            target = &s;
            break;
        }
    }
    std::string added;
    if (change == FirmwareChange::AddService) {
        // Each matching service adds 1, so the first one added is called "Battery", and an
        // accessory that has one already gets "Battery 2".
        int batteries = 0;
        for (const auto& s : a.services) batteries += upperText(s.type) == upperText(DXServiceTypeBattery);
        const std::string name = batteries ? "Battery " + std::to_string(batteries + 1) : std::string("Battery");
        added = R"({"type": "Battery", "name": ")" + name +
                R"(", "characteristics": [{"type": "BatteryLevel", "value": 100}, {"type": "ChargingState", "value": 0},
                   {"type": "StatusLowBattery", "value": 0}]})";
    } else {
        if (!target) return makeHomeError(DXErrorInvalidParameter, a.name + " has no service to add a characteristic to");
        const char* candidates[] = {"StatusFault", "StatusActive", "StatusTampered", "StatusLowBattery"};
        std::string chosen;
        // Takes the first candidate the service lacks, in the order listed: a service with
        // StatusFault and StatusActive is given StatusTampered. Types are compared without regard
        // to case.
        for (const char* candidate : candidates) {
            const auto* known = types->characteristic(candidate);
            const bool has = known && std::any_of(target->characteristics.begin(), target->characteristics.end(),
                                                  [&](const auto& c) { return upperText(c.type) == upperText(known->type); });
            if (!has) {
                chosen = candidate;
                break;
            }
        }
        if (chosen.empty())
            return makeHomeError(DXErrorInvalidParameter, a.name + " has every status characteristic already");
        // StatusActive is the one boolean among the candidates and starts as true; the others
        // start at 0. The kind of this value then selects the JSON text written below.
        const Value value = chosen == "StatusActive" ? Value(true) : Value(0);
        // The Switch service is only a carrier that gets the characteristic through the parser.
        // Its characteristics are moved into `target` at the end, and the service itself is
        // dropped.
        added = R"({"type": "Switch", "name": "Added", "characteristics": [{"type": ")" + chosen +
                R"(", "value": )" + (value.kind() == Value::Kind::Bool ? "true" : "0") + "}]}";
    }
    // The parser reads whole accessory documents, so the addition is wrapped in a small one. The
    // code below takes the first service of the result, which is why the document asks for no
    // Information service. The text contains the setup code and so must not be logged.
    const std::string document = R"({"name": "update", "setupCode": ")" + a.setupCode +
                                 R"(", "transports": ["ip"], "informationService": false, "services": [)" + added + "]}";
    auto parsed = foundation::readJson(document);
    if (!parsed) return parsed.error();
    // Up to here `a` is only read, so a document the parser refuses leaves it as it was.
    auto update = TRY(AccessoryFile::parse(*parsed, a.identifier, *types));
    if (update.services.empty()) return makeHomeError(DXErrorInvalidParameter, "the update brings no service");
    auto& brought = update.services.front();
    if (change == FirmwareChange::AddService) {
        // The numbers the parser gave are replaced by free ones, the service first: with `next` at
        // 13 the service becomes 13 and its three characteristics 14, 15 and 16.
        brought.instanceId = next++;
        for (auto& c : brought.characteristics) c.instanceId = next++;
        // push_back may move the elements that `target` points into. Only the other branch uses
        // `target`, and that one does not grow this vector.
        a.services.push_back(std::move(brought));
    } else {
        for (auto& c : brought.characteristics) {
            c.instanceId = next++;
            target->characteristics.push_back(std::move(c));
        }
    }
    return {};
}

// loadPairingsLocked compares the saved state with these same texts, so a change here has to be
// made there too, or saved pairings read back as unpaired.
const char* pairingName(AccessorySimulator::Pairing p) {
    switch (p) {
        case AccessorySimulator::Pairing::PairedHere:
            return "here";
        case AccessorySimulator::Pairing::PairedElsewhere:
            return "elsewhere";
        default:
            return "unpaired";
    }
}

// Runs `task` on the framework's queue once `delay` has passed.  With no delay it is queued at once,
// behind what is already queued and ahead of what comes later: a device that boots "at once" is on
// before a request sent after the boot is answered.  (A timer, even a due one, reaches the queue from
// the timer thread, in no fixed order with work queued directly.)
void runAfter(dispatch::Clock::Duration delay, dispatch::Task task) {
    // A negative delay, as from a moment already past, takes the direct path as well.
    if (delay > dispatch::Clock::Duration::zero()) {
        AccessorySimulator::queue()->after(delay, std::move(task));
    } else {
        AccessorySimulator::queue()->async(std::move(task));
    }
}

}  // namespace

AccessorySimulator& AccessorySimulator::shared() {
    // Never destroyed: late timers of the framework's queue may still reach it at exit.
    static foundation::ProcessWide<AccessorySimulator> instance([] { return AccessorySimulator(); }, "home simulator",
                                                                [](AccessorySimulator& s) { s.reset(); });
    return *instance;
}

// Recursive because code that holds it calls methods that lock it again: isPaired calls itself for
// a bridged accessory, and listeners are called while it is held.
std::recursive_mutex& AccessorySimulator::mutex() {
    static foundation::ProcessWide<std::recursive_mutex> m;
    return *m;
}

// Tasks of a serial queue never overlap. pair depends on this: its `finished` flag is read and set
// by two different tasks without a lock.
std::shared_ptr<dispatch::Queue> AccessorySimulator::queue() {
    static std::shared_ptr<dispatch::Queue> q = dispatch::Queue::serial("platform.home.framework");
    return q;
}

// Compares queue pointers, so it is true only inside a task that runs on this very queue.
bool onFrameworkQueue() { return dispatch::Queue::current() == AccessorySimulator::queue(); }
namespace {
// Has a mutex of its own, so looking up the world does not wait for a request that holds the
// framework's mutex.
struct InstalledWorld {
    std::mutex m;
    std::shared_ptr<DeviceWorld> world;
};
InstalledWorld& installedWorld() {
    static foundation::ProcessWide<InstalledWorld> w;
    return *w;
}
}  // namespace

// An installed world comes first, and the built-in simulator is the fallback. The lock covers only
// the lookup: the first call of shared() builds the simulator, which loads every accessory file,
// and that should not happen with this mutex held.
std::shared_ptr<DeviceWorld> processDeviceWorld() {
    auto& installed = installedWorld();
    {
        std::lock_guard lock(installed.m);
        if (installed.world) return installed.world;
    }
    // The simulator lives for the process: a pointer that owns nothing.
    return std::shared_ptr<DeviceWorld>(std::shared_ptr<DeviceWorld>(), &AccessorySimulator::shared());
}
// Installing null brings the built-in simulator back. Pointers handed out earlier keep the
// previous world alive until they are dropped.
void installDeviceWorld(std::shared_ptr<DeviceWorld> world) {
    auto& installed = installedWorld();
    std::lock_guard lock(installed.m);
    installed.world = std::move(world);
}
// The shared pointer is gone when this returns, so for an installed world the reference holds only
// as long as that world stays installed. Code that may outlast a replacement should keep the
// pointer from processDeviceWorld instead.
DeviceWorld& deviceWorld() { return *processDeviceWorld(); }
std::recursive_mutex& frameworkMutex() { return AccessorySimulator::mutex(); }
std::shared_ptr<dispatch::Queue> frameworkQueue() { return AccessorySimulator::queue(); }

// A new simulator is ready at once: reset without a folder loads the accessories from the
// resources folder and the saved pairings.
AccessorySimulator::AccessorySimulator() { reset(); }

// Turns a description into live state: the description keeps what the file said, while the other
// fields change as the accessory is used. It only builds the value; the caller stores it in
// devices_ and must enter the identifier in order_ as well.
AccessorySimulator::Device AccessorySimulator::newDevice(const AccessoryDescription& a, const std::string& bridge) {
    Device d;
    d.description = a;
    d.bridgeId = bridge;
    d.reachable = a.reachable;
    d.deviceID = initialDeviceID(a, advertisesItself(a, bridge));
    const auto& txt = a.discovery["txt"];
    const auto& ble = a.discovery["ble"];
    // Each of the two state numbers prefers the key of its own transport and borrows the other's
    // when the file gives only that one: with "s#" 5 and no "globalStateNumber" both start at 5,
    // and with neither both start at 1.
    d.stateNumber = txt["s#"].unsignedInteger().value_or(ble["globalStateNumber"].unsignedInteger().value_or(1));
    d.configNumber = txt["c#"].unsignedInteger().value_or(ble["configNumber"].unsignedInteger().value_or(1));
    d.globalStateNumber = ble["globalStateNumber"].unsignedInteger().value_or(txt["s#"].unsignedInteger().value_or(1));
    // Folds the number into 1 to 65535, the range raiseGlobalStateNumberLocked keeps: 65535 stays,
    // 65536 becomes 1 and 65537 becomes 2. Zero is left out because subtracting 1 from an unsigned
    // zero would wrap.
    if (d.globalStateNumber > 0) d.globalStateNumber = (d.globalStateNumber - 1) % 65535 + 1;
    // The start time counts as activity, so idle periods for sleep and for leaving the network
    // begin now. The same moment, kept in lastStart, opens the pairing window that pair checks.
    d.lastActive = dispatch::clock().now();
    d.lastStart = d.lastActive;
    d.setupID = a.discovery["setupPayload"]["setupID"].textOr("");
    // A characteristic whose initial value is null gets no entry at all; readers treat the missing
    // entry as a null value.
    for (const auto& s : a.services) {
        for (const auto& c : s.characteristics) {
            if (!c.value.isNull()) d.values[c.instanceId] = c.value;
        }
    }
    return d;
}

// Returns nothing when the bridge is unknown or has no spare left, an empty text when the spare
// was taken but stays hidden, and otherwise the new identifier. `tell` is false while
// loadPairingsLocked repeats earlier additions: then nothing is saved, the configuration number
// stays, and no added event goes out.
std::optional<std::string> AccessorySimulator::addBridgedAccessoryLocked(const std::string& bridgeId, bool tell) {
    Device* bridge = deviceLocked(bridgeId);
    if (!bridge || bridge->endpointsAdded >= bridge->description.spareBridged.size()) return std::nullopt;
    // The spare is counted before any return below, so a hidden one is not offered again. With
    // three spares and exposedAddedEndpoints at 1, the first call exposes its spare, the next two
    // return an empty text, and the fourth returns nothing.
    const AccessoryDescription added = bridge->description.spareBridged[bridge->endpointsAdded++];
    // While additions are repeated the saved pairings have not been restored yet, so saving at
    // that moment would write a state file without them.
    if (tell) savePairingsLocked();
    noteChangeLocked();
    const auto exposes = bridge->description.exposedAddedEndpoints;
    if (exposes && bridge->endpointsAdded > *exposes) return std::string();  // taken, never exposed
    bridge->description.bridged.push_back(added);
    // After the accessories the bridge has already.
    auto at = std::find(order_.begin(), order_.end(), bridgeId);
    while (at != order_.end() && std::next(at) != order_.end() && devices_[*std::next(at)].bridgeId == bridgeId) ++at;
    // The walk stops at the last accessory of this bridge: in the order bridge, first, second,
    // other, the new identifier goes between second and other. This keeps each bridge's
    // accessories in one run behind it.
    order_.insert(at == order_.end() ? at : std::next(at), added.identifier);
    devices_[added.identifier] = newDevice(added, bridgeId);
    if (!tell) return added.identifier;
    // Its attribute database changed.
    raiseConfigNumberLocked(bridgeId, 1);
    tellLocked([&](DeviceEvents& e) { e.deviceBridgedAccessoryAddedLocked(bridgeId, added.identifier); });
    return added.identifier;
}

void AccessorySimulator::reset(const std::optional<fs::path>& folder) {
    auto types = KnownTypes::shared();
    // The files are read before the mutex is taken, so requests on the present accessories do not
    // wait for the disk.
    auto list = AccessoryFile::loadFolder(folder.value_or(foundation::Folders::resources() / "accessories"), *types);
    std::lock_guard lock(mutex());
    // Tasks still waiting for their delay compare the generation they captured with this one and
    // give up, so they cannot act on a new accessory that happens to have an old identifier.
    ++generation_;
    noteChangeLocked();
    manageUsers_ = SimManageUsers::InviteUser;
    homeListScript_.reset();
    devices_.clear();
    order_.clear();
    // Browsers have to be added again after a reset, while the observer and the controller stay as
    // they were set.
    browsers_.clear();
    auto add = [&](const AccessoryDescription& a, const std::string& bridge) {
        order_.push_back(a.identifier);
        devices_[a.identifier] = newDevice(a, bridge);
    };
    // Each bridge is entered directly before its bridged accessories; addBridgedAccessoryLocked
    // relies on that run when it looks for the place of a new one.
    for (const auto& a : list) {
        add(a, "");
        for (const auto& b : a.bridged) add(b, a.identifier);
    }
    // Has to come before the advertising at the end, since both the network record and the
    // Bluetooth LE advertisement carry a flag that depends on the pairing.
    loadPairingsLocked();
    // advertised_ still names the publishers of the previous set. Without this withdrawal an
    // accessory that the new folder does not contain would stay visible on the network.
    for (const auto& publisher : advertised_) {
        netservice::LocalNetwork::shared().withdraw(publisher);
        ble::Radio::shared().withdraw(publisher);
    }
    advertised_.clear();
    for (const auto& id : order_) advertiseLocked(id);
}

std::vector<std::string> AccessorySimulator::accessoryIdentifiers() const {
    std::lock_guard lock(mutex());
    return order_;
}

// Gives a copy made under the lock: it stays valid for the caller but does not follow later
// changes, such as a firmware update.
std::optional<AccessoryDescription> AccessorySimulator::description(const std::string& id) const {
    std::lock_guard lock(mutex());
    auto it = devices_.find(id);
    if (it == devices_.end()) return std::nullopt;
    return it->second.description;
}

// Null for an unknown identifier. The pointer leads into devices_, so it may be used only while
// the mutex is held and must not be kept across a reset.
AccessorySimulator::Device* AccessorySimulator::deviceLocked(const std::string& id) {
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : &it->second;
}

// An ordinary sleep still counts as answering, because a request wakes the accessory; only a deep
// sleep silences it. A bridged accessory needs its bridge to answer as well, so a bridge without
// power silences everything behind it.
bool AccessorySimulator::answersLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d || !d->reachable || !d->poweredOn) return false;
    if (d->description.sleep.deepSleep && asleepLocked(*d)) return false;
    if (!d->bridgeId.empty()) return answersLocked(d->bridgeId);
    return true;
}

// Lists what a controller could pair now. Bridged accessories are left out since they are paired
// through their bridge, and one paired with another controller is left out even when it accepts
// pairings while paired here.
bool AccessorySimulator::discoverableLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d || !d->bridgeId.empty() || !answersLocked(id)) return false;
    return d->pairing == Pairing::Unpaired ||
           (d->pairing == Pairing::PairedHere && d->description.pairing.acceptsWhilePaired);
}

// Replaces a script still waiting for the same operation; an unknown accessory is ignored.
void AccessorySimulator::setScript(const std::string& id, SimOperation operation, SimScript script) {
    std::lock_guard lock(mutex());
    if (Device* d = deviceLocked(id)) d->scripts[operation] = std::move(script);
}

void AccessorySimulator::clearScripts() {
    std::lock_guard lock(mutex());
    for (auto& [id, d] : devices_) d.scripts.clear();
}

void AccessorySimulator::setHomeListScript(SimScript script) {
    std::lock_guard lock(mutex());
    homeListScript_ = std::move(script);
}

std::optional<SimScript> AccessorySimulator::takeHomeListScript() {
    std::lock_guard lock(mutex());
    if (!homeListScript_) return std::nullopt;
    // Copied before the count goes down, since the last use drops the stored script. A count of 2
    // serves two calls and is then gone, while a count of 0 is never used up and serves until it
    // is replaced or a reset clears it.
    SimScript s = *homeListScript_;
    if (homeListScript_->count > 0 && --homeListScript_->count == 0) homeListScript_.reset();
    return s;
}

std::optional<SimScript> AccessorySimulator::takeScriptLocked(const std::string& id, SimOperation operation) {
    Device* d = deviceLocked(id);
    if (!d) return std::nullopt;
    auto it = d->scripts.find(operation);
    if (it == d->scripts.end()) return std::nullopt;
    // The copy must come first because erase destroys the stored script. The count works as for
    // the home list: positive counts run out, 0 stays until clearScripts or a reset.
    SimScript s = it->second;
    if (it->second.count > 0 && --it->second.count == 0) d->scripts.erase(it);
    return s;
}

// Takes the script and the generation under one lock, so a reset cannot fall between them. A
// request uses up its script when it is made, not when it is answered, which ties scripts to
// requests in the order of the calls.
AccessorySimulator::Scripted AccessorySimulator::nextScript(const std::string& id, SimOperation operation) {
    std::lock_guard lock(mutex());
    return {takeScriptLocked(id, operation), generation_};
}

// A script's delay replaces the natural one and is not added to it: a request that would wait 3
// seconds for the accessory to wake is answered after 1 second when its script says 1.
void AccessorySimulator::runScripted(const Scripted& scripted, std::function<void()> task,
                                     dispatch::Clock::Duration delay) {
    if (scripted.script) delay = scripted.script->delay;
    runAfter(delay, std::move(task));
}

// Of the operations only a stream start takes time of its own, the camera's startDelay; an unknown
// accessory gives zero and is refused later by the task itself.
dispatch::Clock::Duration AccessorySimulator::answerDelay(const std::string& id, SimOperation operation) const {
    if (operation != SimOperation::StartStream) return dispatch::Clock::Duration::zero();
    std::lock_guard lock(mutex());
    auto it = devices_.find(id);
    return it == devices_.end() ? dispatch::Clock::Duration::zero() : it->second.description.camera.startDelay;
}

// `streamless` is set by a boot of a camera described with noStreamAfterPowerCycle and cleared by
// a factory reset, so between the two every stream start is refused.
std::optional<Error> AccessorySimulator::refusalLocked(const Device& device, SimOperation operation) const {
    if (operation == SimOperation::StartStream && device.streamless)
        return makeHomeError(DXErrorCommunicationFailure, "The camera did not start its stream.");
    if (operation == SimOperation::Snapshot && device.description.camera.snapshotFails)
        return makeHomeError(DXErrorCommunicationFailure, "The camera could not take a snapshot.");
    return std::nullopt;
}

// Whatever lies behind a bridge loses its stream together with the bridge, so the loop covers the
// accessory itself and those whose bridge it is. Listeners are told about each of them whether or
// not a stream was marked as running.
void AccessorySimulator::endStreamsLocked(const std::string& id) {
    const Error lost = makeHomeError(DXErrorAccessoryNotReachable, "The accessory is not reachable.");
    tellLocked([&](DeviceEvents& e) { e.deviceEndedStreamsLocked(id, lost); });
    for (auto& entry : devices_) {
        const std::string& otherId = entry.first;
        if (otherId == id || entry.second.bridgeId == id) entry.second.streaming = false;
        if (entry.second.bridgeId == id) tellLocked([&](DeviceEvents& e) { e.deviceEndedStreamsLocked(otherId, lost); });
    }
}

// A scripted error comes first, even if the accessory has vanished meanwhile. A request made
// before a reset ends as unknown although the new set may hold the same identifier.
foundation::Result<void> AccessorySimulator::scriptedOrGoneLocked(const Scripted& scripted,
                                                                  const Device* device) const {
    if (scripted.script && scripted.script->error) return *scripted.script->error;
    if (!device || scripted.generation != generation_)
        return makeHomeError(DXErrorNotFound, "The accessory is unknown.");
    return {};
}

void AccessorySimulator::perform(const std::string& id, SimOperation operation, SimNeeds needs,
                                 std::function<foundation::Result<void>()> work, DXErrorCompletion done) {
    performRequest(id, operation, needs, std::move(work), std::move(done), true);
}

// Takes the same path as perform with two differences: there is no work to run, and this
// controller's own radios are not asked, so it can succeed while they are off.
void AccessorySimulator::performForJoinedController(const std::string& id, SimOperation operation, SimNeeds needs,
                                                    DXErrorCompletion done) {
    performRequest(id, operation, needs, nullptr, std::move(done), false);
}

// A bridged accessory is heard only through its bridge, so the transports that count are those of
// the bridge at the end of the chain.
bool AccessorySimulator::reachesFromHereLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d) return false;
    if (!d->bridgeId.empty()) return reachesFromHereLocked(d->bridgeId);
    return ControllerRadios::reaches(d->description.transportTypes);
}

// Works in two steps. The script, the power-off count and the waking are settled now; the checks
// run later on the queue, against the state of that moment. The first check that fails names the
// error: scripted error, unknown accessory, not reachable, not paired here, camera refusal. Only
// when all pass does `work` run.
void AccessorySimulator::performRequest(const std::string& id, SimOperation operation, SimNeeds needs,
                                        std::function<foundation::Result<void>()> work, DXErrorCompletion done,
                                        bool thisController) {
    Scripted scripted = nextScript(id, operation);
    if (scripted.script && !scripted.script->completes) return;  // scripted: this completion never comes
    // A request in flight when the device loses power is lost with its connection.  A request
    // to a sleeping device wakes it and waits until it is awake.
    std::uint64_t powerOffs = 0;
    dispatch::Clock::Duration wake{0};
    {
        std::lock_guard lock(mutex());
        // A count is kept instead of the power state because an accessory may go off and be on
        // again before the answer is due. It then looks well, but the count has grown and the
        // request still fails as not reachable.
        powerOffs = powerOffsLocked(id);
        // A request that needs nothing from the device must not wake it or start a new idle
        // period.
        if (needs != SimNeeds::Nothing) wake = wakeForRequestLocked(id);
    }
    auto task = [this, id, operation, needs, work = std::move(work), done = std::move(done), scripted, powerOffs,
                 thisController]() {
        std::optional<Error> error;
        {
            std::lock_guard lock(mutex());
            Device* d = deviceLocked(id);
            if (auto goesOn = scriptedOrGoneLocked(scripted, d); !goesOn) {
                error = goesOn.error();
            } else if (needs != SimNeeds::Nothing &&
                       (!answersLocked(id) || powerOffsLocked(id) != powerOffs ||
                        (thisController && operation != SimOperation::Advertisement && !reachesFromHereLocked(id)))) {
                // Off, off the network, or out of this controller's reach (its radio for the
                // accessory's transport is off and no resident controller carries the request).
                // The advertisement the framework last heard is its own record: no radio asked.
                error = makeHomeError(DXErrorAccessoryNotReachable, "The accessory is not reachable.");
            } else if (needs == SimNeeds::Pairing &&
                       (d->bridgeId.empty() ? d->pairing : deviceLocked(d->bridgeId)->pairing) != Pairing::PairedHere) {
                // The pairing asked for above is the bridge's when the accessory is bridged. The
                // bridge is known to exist at that point, because answersLocked in the check
                // before has already climbed to it.
                error = makeHomeError(DXErrorCommunicationFailure, "The accessory does not know this controller.");
            } else if (auto refused = refusalLocked(*d, operation)) {
                error = refused;
            } else {
                // The request reached the device: over Bluetooth LE it connects (reading the
                // advertisement connects nothing).
                if (needs != SimNeeds::Nothing && operation != SimOperation::Advertisement)
                    controllerRequestLocked(id);
                if (work) {
                    // The inner `done` is the result of the work and hides the completion of the
                    // same name. The work runs with the mutex held, so it can use the Locked
                    // methods.
                    if (auto done = work(); !done) error = done.error();
                }
                if (!error && operation == SimOperation::StartStream && !d->streaming) {
                    d->streaming = true;
                    noteChangeLocked();  // the accessories page shows the picture
                }
            }
            // Runs even after an error: a stop request that could not reach the accessory must not
            // leave the stream marked as running.
            if (d && operation == SimOperation::StopStream && d->streaming) {
                d->streaming = false;
                noteChangeLocked();
            }
            // A request that ended in an error does not count as activity here, so it does not put
            // off the accessory's sleep or its leaving the network.
            if (d && needs != SimNeeds::Nothing && !error) d->lastActive = dispatch::clock().now();
        }
        if (done) done(error);
    };
    // The two waits add up: a sleeping camera with a wakeTime of 2 seconds and a startDelay of 1
    // second confirms its stream start after 3 seconds, unless a script sets the delay.
    runScripted(scripted, std::move(task), answerDelay(id, operation) + wake);
}

void AccessorySimulator::pair(const std::string& id, const std::optional<std::string>& setupCode,
                              std::function<void()> onPaired, DXErrorCompletion done) {
    Scripted scripted = nextScript(id, SimOperation::Pair);
    // Leaves before the time limit is set, so this completion does not come at all, not even as a
    // cancellation.
    if (scripted.script && !scripted.script->completes) return;
    // Whichever comes first, the accessory's answer or the time limit, completes the request.
    struct Once {
        bool finished = false;
        DXErrorCompletion done;
        std::shared_ptr<dispatch::Timer> limit;
    };
    // Shared by the time limit and the answer, which are separate tasks: the one that runs first
    // marks it finished, and the other finds the mark and does nothing.
    auto once = std::make_shared<Once>();
    once->done = std::move(done);
    auto finish = [once](std::optional<Error> error) {
        if (once->finished) return;  // both run on the framework's serial queue
        once->finished = true;
        if (once->limit) once->limit->cancel();
        // Breaks a cycle: `once` holds the timer, the timer's task holds `finish`, and `finish`
        // holds `once`. Kept in place, none of them would be freed. The completion is moved out
        // below for the same reason, so that what it captured goes after the call.
        once->limit = nullptr;
        auto d = std::move(once->done);
        once->done = nullptr;
        if (d) d(error);
    };
    // The limit runs from the call to pair. A script that delays the answer beyond it makes the
    // request end as cancelled, and the late answer then leaves at its first line without pairing
    // the accessory.
    once->limit = dispatch::Timer::schedule(queue(), kPairingTimeLimit, false, [finish] {
        finish(
            makeHomeError(DXErrorOperationCancelled, "Pairing was cancelled: the accessory did not finish in time."));
    });
    auto answer = [this, id, setupCode, onPaired = std::move(onPaired), finish, once, scripted]() {
        if (once->finished) return;  // a late answer after the time limit changes nothing
        std::optional<Error> error;
        {
            std::lock_guard lock(mutex());
            Device* d = deviceLocked(id);
            if (auto goesOn = scriptedOrGoneLocked(scripted, d); !goesOn) {
                error = goesOn.error();
            } else if (!answersLocked(id)) {
                return;  // no answer: the time limit ends the request
            } else if (d->pairing == Pairing::PairedElsewhere) {
                error =
                    makeHomeError(DXErrorAccessoryPairedElsewhere, "The accessory is paired with another controller.");
            } else if (d->pairing == Pairing::PairedHere && !d->description.pairing.acceptsWhilePaired) {
                error = makeHomeError(DXErrorAccessoryAlreadyInHome, "The accessory is already in a home.");
            } else if (const auto& window = d->description.pairing.window;
                       window && dispatch::clock().now() - d->lastStart > *window) {
                // The window runs from lastStart, which loading, a boot and a factory reset set.
                // With a window of 10 minutes, an attempt at exactly 10 minutes still passes and
                // any later one is refused until the next boot or reset.
                error = makeHomeError(DXErrorAuthenticationFailed, "The accessory's pairing window has closed.");
            } else if (setupCode && digitsOf(*setupCode) != digitsOf(d->description.setupCode)) {
                // A caller that passes no setup code skips this check. Otherwise only the digits
                // count, so dashes and spaces make no difference.
                error = makeHomeError(DXErrorAuthenticationFailed, "The setup code is not correct.");
            } else {
                controllerRequestLocked(id);
                setPairingLocked(id, Pairing::PairedHere);
                // Runs with the mutex held and before `finish`, so what it sets up is in place
                // when the completion reports success.
                if (onPaired) onPaired();
            }
        }
        finish(error);
    };
    runScripted(scripted, std::move(answer));
}

// Every change of pairing after loading goes through here, which keeps the saved file, the
// advertised flag, the browsers and the idle watch in step. Setting the field directly would leave
// all four behind.
void AccessorySimulator::setPairingLocked(const std::string& id, Pairing pairing) {
    Device* d = deviceLocked(id);
    if (!d) return;
    d->pairing = pairing;
    d->lastActive = dispatch::clock().now();
    noteChangeLocked();
    savePairingsLocked();
    // Advertises before the browsers are told, so one that looks the accessory up in its callback
    // finds the new record.
    advertiseLocked(id);
    // The second condition covers an accessory that stays on offer while paired here.
    // announceLocked tests again whether it can be discovered, so an unpaired accessory without
    // power is not announced.
    if (pairing == Pairing::Unpaired || discoverableLocked(id)) {
        announceLocked(id);
    } else {
        for (auto& weak : browsers_) {
            if (auto b = weak.lock()) b->deviceGoneLocked(id);
        }
    }
    if (pairing != Pairing::Unpaired) watchIdleLocked(id);
}

// Instead of setting a new timer at each request, one task wakes at the earliest possible end and
// waits again for the rest. With a limit of 60 seconds and a last request at 40, the task fires at
// 60, sees 20 idle seconds and waits another 40.
void AccessorySimulator::watchIdleLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d || !d->description.network.offNetworkAfterIdle) return;
    const auto idleLimit = *d->description.network.offNetworkAfterIdle;
    const auto left = d->lastActive + idleLimit - dispatch::clock().now();
    const std::uint64_t generation = generation_;
    runAfter(std::max(left, dispatch::Clock::Duration::zero()), [this, id, generation, idleLimit] {
        std::lock_guard lock(mutex());
        Device* dev = deviceLocked(id);
        // Each pairing change may start a watch of its own, so several can be waiting. The first
        // to act sets offNetworkWhileIdle, and the others stop here; an accessory unpaired in the
        // meantime ends the watch too.
        if (generation != generation_ || !dev || dev->pairing == Pairing::Unpaired || dev->offNetworkWhileIdle) return;
        if (dispatch::clock().now() - dev->lastActive < idleLimit) {
            watchIdleLocked(id);
            return;
        }
        // Records that idling cleared `reachable`, not a call of setReachable, so that bootLocked
        // knows it may set it back.
        dev->offNetworkWhileIdle = true;
        dev->reachable = false;
        noteChangeLocked();
        advertiseLocked(id);
        endStreamsLocked(id);
    });
}

void AccessorySimulator::loadPairingsLocked() {
    // savePairingsLocked hands its file to an ordered writer. Flushing first makes sure the file
    // read next holds the last state saved and not an earlier one.
    HomeJson::flushWrites();
    if (!fs::exists(stateFile())) return;
    auto doc = HomeJson::readFile(stateFile());
    if (!doc) {
        HomeLog::error("simulator.json refused: " + doc.error().localizedDescription());
        return;
    }
    // Spares added to bridges before: added again, in the same order.
    if (const auto* added = (*doc)["endpointsAdded"].dictionary()) {
        for (const auto& [id, count] : *added) {
            // Stops at the first refusal, so a count larger than the spares the bridge's file now
            // lists adds those that exist. A hidden spare returns an empty text, which is still a
            // result, and the loop goes on past it.
            for (auto n = count.integer().value_or(0); n > 0; --n)
                if (!addBridgedAccessoryLocked(id, false)) break;
        }
    }
    if (const auto* d = (*doc)["pairings"].dictionary()) {
        for (const auto& [id, v] : *d) {
            Device* dev = deviceLocked(id);
            // A pairing saved for an accessory that is not loaded is passed over. Since saving
            // goes through the loaded devices only, the next save drops it from the file.
            if (!dev) continue;
            // Anything but the two known texts, a value of another kind included, reads as
            // unpaired.
            std::string p = v.textOr("");
            dev->pairing = p == "here"        ? Pairing::PairedHere
                           : p == "elsewhere" ? Pairing::PairedElsewhere
                                              : Pairing::Unpaired;
        }
    }
}

void AccessorySimulator::savePairingsLocked() {
    foundation::Dictionary pairings;
    for (const auto& [id, d] : devices_) {
        // Unpaired accessories are left out because loading takes a missing entry as unpaired;
        // bridged ones are left out because their bridge carries the pairing.
        if (d.bridgeId.empty() && d.pairing != Pairing::Unpaired) pairings[id] = Value(pairingName(d.pairing));
    }
    // The snapshot is taken under the lock; the file is written outside it, in order.
    foundation::Dictionary state{{"pairings", Value(std::move(pairings))}};
    foundation::Dictionary endpoints;
    for (const auto& [id, d] : devices_)
        if (d.endpointsAdded > 0) endpoints[id] = Value(static_cast<std::int64_t>(d.endpointsAdded));
    if (!endpoints.empty()) state["endpointsAdded"] = Value(std::move(endpoints));
    HomeJson::writeInOrder(stateFile(), Value(std::move(state)), "simulator state");
}

void AccessorySimulator::addBrowser(std::weak_ptr<DeviceEvents> browser) {
    std::lock_guard lock(mutex());
    // Sweeps out browsers that no longer exist, so the list does not grow with every one ever
    // added. The loops that tell browsers only skip the expired ones.
    browsers_.erase(std::remove_if(browsers_.begin(), browsers_.end(), [](const auto& w) { return w.expired(); }),
                    browsers_.end());
    browsers_.push_back(std::move(browser));
}

void AccessorySimulator::setObserver(std::weak_ptr<DeviceEvents> observer) {
    std::lock_guard lock(mutex());
    observer_ = std::move(observer);
}

// The observer is called with the mutex held, so it should return quickly. The count lets others
// notice a change by comparing two results of changeCount.
void AccessorySimulator::noteChangeLocked() {
    ++changes_;
    if (auto observer = observer_.lock()) observer->devicesChangedLocked();
}

void AccessorySimulator::setController(std::weak_ptr<DeviceEvents> controller) {
    std::lock_guard lock(mutex());
    controller_ = std::move(controller);
}

// For a bridged accessory the bridge's pairing decides; an unknown accessory, or one whose bridge
// is unknown, counts as not paired.
bool AccessorySimulator::pairedHereLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    Device* owner = d && !d->bridgeId.empty() ? deviceLocked(d->bridgeId) : d;
    return owner && owner->pairing == Pairing::PairedHere;
}

// Gives what a controller would see, which can differ from what the device holds; value() returns
// the held one.
Value AccessorySimulator::readValueLocked(const std::string& id, std::int64_t iid) {
    Device* d = deviceLocked(id);
    if (!d) return Value();
    auto it = d->values.find(iid);
    return it == d->values.end() ? Value() : reportedLocked(*d, iid, it->second);
}

// Turns a held value into the one shown. For a characteristic with zeroWhilePowerOff, a held 80
// reads 0 while the Power State of the same service is off. The stored 80 is not touched and shows
// again once the power state is on.
Value AccessorySimulator::reportedLocked(const Device& device, std::int64_t iid, const Value& held) const {
    const auto* power = KnownTypes::shared()->characteristic("PowerState");
    for (const auto& s : device.description.services) {
        for (const auto& c : s.characteristics) {
            if (c.instanceId != iid) continue;
            if (!c.behaviour.zeroWhilePowerOff || !power) return held;
            // A value that shows only while its service has power: 0 while Power State is off.
            for (const auto& p : s.characteristics) {
                if (p.type != power->type) continue;
                auto v = device.values.find(p.instanceId);
                // A Power State without any stored value counts as on, so the held value is shown.
                if (v == device.values.end() || v->second.numberOr(0) != 0) return held;
                // The zero keeps the kind of the held value, so a boolean characteristic reads
                // false and not the number 0.
                return held.kind() == Value::Kind::Bool ? Value(false) : Value(0);
            }
            return held;
        }
    }
    return held;
}

void AccessorySimulator::identifyLocked(const std::string& id) {
    if (Device* d = deviceLocked(id)) ++d->identifyCount;
}

std::string AccessorySimulator::advertisedIdentifierLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d) return {};
    // The live device ID, which a factory reset renews, as the advertisement carries it.
    if (!d->deviceID.empty()) return d->deviceID;
    return d->description.discovery["ble"]["deviceId"].textOr("");
}

// Tests by itself whether the accessory can be discovered, so callers may use it after any change
// without asking first.
void AccessorySimulator::announceLocked(const std::string& id) {
    if (!discoverableLocked(id)) return;
    for (auto& weak : browsers_) {
        if (auto b = weak.lock()) b->deviceAvailableLocked(id);
    }
}

void AccessorySimulator::reportChangeLocked(const std::string& id, std::int64_t iid, const Value& value) {
    if (!answersLocked(id)) return;  // a device off the network (or in deep sleep) tells no one
    Device* d = deviceLocked(id);
    if (!d) return;
    if (asleepLocked(*d) || wakingLocked(*d)) {
        // Kept in the order of the changes. awakeLocked sends them through this method again once
        // the accessory is awake, and a loss of power throws them away.
        d->heldReports.emplace_back(iid, value);  // told once it is awake
        return;
    }
    auto delivery = DeviceEvents::Delivery::Subscribed;
    const auto* c = characteristicLocked(*d, iid);
    // everSubscribed remembers that a controller once enabled these notifications. Together with
    // notifiesAfterDisable it selects the delivery that also reaches a controller which has
    // disabled them since.
    if (c && c->behaviour.notifiesAfterDisable &&
        std::find(d->everSubscribed.begin(), d->everSubscribed.end(), iid) != d->everSubscribed.end())
        delivery = DeviceEvents::Delivery::AfterUnsubscribe;
    tellLocked([&](DeviceEvents& e) { e.deviceValueChangedLocked(id, iid, value, delivery); });
}

// The pointer leads into the description of `d`, so it must not be used after a firmware update
// has replaced that description.
const CharacteristicDescription* AccessorySimulator::characteristicLocked(const Device& d, std::int64_t iid) const {
    for (const auto& s : d.description.services) {
        for (const auto& c : s.characteristics) {
            if (c.instanceId == iid) return &c;
        }
    }
    return nullptr;
}

void AccessorySimulator::notificationsSwitchedLocked(const std::string& id, std::int64_t iid, bool enabled) {
    Device* d = deviceLocked(id);
    const CharacteristicDescription* c = d ? characteristicLocked(*d, iid) : nullptr;
    // Switching notifications off leaves everSubscribed as it is; a characteristic that keeps
    // reporting after that depends on the entry.
    if (!c || !enabled) return;
    if (std::find(d->everSubscribed.begin(), d->everSubscribed.end(), iid) == d->everSubscribed.end())
        d->everSubscribed.push_back(iid);
    if (!c->behaviour.reportsAfterEnable || !c->behaviour.notifies) return;
    const std::uint64_t generation = generation_;
    runAfter(*c->behaviour.reportsAfterEnable, [this, id, iid, generation] {
        std::lock_guard lock(mutex());
        if (generation != generation_ || !deviceLocked(id)) return;
        // Reads the value when the delay is over, so a change made in the meantime is the one
        // reported.
        reportChangeLocked(id, iid, readValueLocked(id, iid));
    });
}

// Falling asleep by idleness is worked out from lastActive at each call and needs no timer; the
// `asleep` field is set only by sleep(). An accessory without power or on its way to waking is not
// asleep. With sleepsAfter at 30 seconds it sleeps from exactly 30 idle seconds on, but only while
// paired.
bool AccessorySimulator::asleepLocked(const Device& d) const {
    if (!d.poweredOn) return false;
    if (d.asleep) return true;
    if (wakingLocked(d)) return false;
    const auto& after = d.description.sleep.sleepsAfter;
    return after && d.pairing != Pairing::Unpaired && dispatch::clock().now() - d.lastActive >= *after;
}

// A time that has passed, or the zero that a sleep or a loss of power sets, means that no waking
// is under way.
bool AccessorySimulator::wakingLocked(const Device& d) const { return d.awakeAt > dispatch::clock().now(); }

// Returns how long the request has to wait. With a wakeTime of 5 seconds the first request waits
// 5; one that comes 2 seconds later waits the remaining 3 and starts no second waking.
dispatch::Clock::Duration AccessorySimulator::wakeForRequestLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d) return dispatch::Clock::Duration::zero();
    const auto now = dispatch::clock().now();
    if (asleepLocked(*d)) {
        if (d->description.sleep.deepSleep) return dispatch::Clock::Duration::zero();  // the request fails
        const auto wakeTime = d->description.sleep.wakeTime;
        d->asleep = false;
        d->awakeAt = now + wakeTime;
        // Lies in the future on purpose: the idle period that leads to the next sleep begins when
        // the accessory is awake, not when the request arrived.
        d->lastActive = d->awakeAt;
        noteChangeLocked();
        const std::uint64_t generation = generation_;
        const auto awakeAt = d->awakeAt;
        runAfter(wakeTime, [this, id, generation, awakeAt] {
            std::lock_guard lock(mutex());
            Device* dev = deviceLocked(id);
            // A loss of power or a new sleep resets awakeAt, and a later waking sets another time,
            // so a time that differs shows that this task belongs to a waking that no longer
            // counts.
            if (generation != generation_ || !dev || dev->awakeAt != awakeAt) return;
            awakeLocked(id);
        });
        return wakeTime;
    }
    return wakingLocked(*d) ? d->awakeAt - now : dispatch::Clock::Duration::zero();
}

void AccessorySimulator::awakeLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d) return;
    d->lastActive = dispatch::clock().now();
    noteChangeLocked();
    // Taken out before the loop because reportChangeLocked may append to heldReports; the loop
    // must not run over a list that grows under it. The clear below is needed since a moved-from
    // vector has no specified content.
    auto held = std::move(d->heldReports);
    d->heldReports.clear();
    for (const auto& [iid, value] : held) reportChangeLocked(id, iid, value);
}

void AccessorySimulator::sleep(const std::string& id) {
    std::lock_guard lock(mutex());
    Device* d = deviceLocked(id);
    if (!d || !d->poweredOn) return;
    d->asleep = true;
    // asleepLocked looks at `asleep` first, but a waking still under way has to be called off too:
    // with the time reset, its task finds a different awakeAt and reports nothing.
    d->awakeAt = dispatch::Clock::TimePoint{0};
    noteChangeLocked();
}

bool AccessorySimulator::isAsleep(const std::string& id) const {
    std::lock_guard lock(mutex());
    auto it = devices_.find(id);
    return it != devices_.end() && asleepLocked(it->second);
}

// The common path for a controller's writes, follow-up changes and changes by hand. The order
// matters: the value is stored, then the state numbers rise, then the record goes out, then the
// change is reported, so whoever hears of a change finds the record already up to date.
void AccessorySimulator::writeDeviceValueLocked(const std::string& id, std::int64_t iid, const Value& value,
                                                bool fromController) {
    Device* d = deviceLocked(id);
    if (!d) return;
    const CharacteristicDescription* cd = nullptr;
    for (const auto& s : d->description.services) {
        for (const auto& c : s.characteristics) {
            if (c.instanceId == iid) cd = &c;
        }
    }
    if (!cd) return;
    auto types = KnownTypes::shared();
    const auto* identify = types->characteristic("Identify");
    if (identify && cd->type == identify->type) {
        // Identify holds no value. Writing it is counted and nothing else happens: no storing, no
        // report, no state number.
        ++d->identifyCount;
        return;
    }
    bool readable = std::find(cd->properties.begin(), cd->properties.end(), DXCharacteristicPropertyReadable) !=
                    cd->properties.end();
    const bool notifying = std::find(cd->properties.begin(), cd->properties.end(),
                                     DXCharacteristicPropertySupportsEventNotification) != cd->properties.end();
    // The replacement applies to a controller's write only; a change by hand or a follow-up keeps
    // its own value.
    const Value& kept = fromController && cd->behaviour.storesOnWrite ? *cd->behaviour.storesOnWrite : value;
    const std::string advertiser = advertiserOfLocked(id);
    // The state numbers belong to whoever advertises, so a change on a bridged accessory counts on
    // its bridge.
    Device* owner = deviceLocked(advertiser);
    // Bluetooth LE: a connection's first controller write raises the global state number.
    if (fromController && owner && bleConnectedLocked(*owner) && !owner->writeRaisedNumber) {
        // The flag is set before the raise and cleared by controllerRequestLocked when a new
        // connection begins, so ten writes in one connection raise the number once.
        owner->writeRaisedNumber = true;
        raiseGlobalStateNumberLocked(advertiser);
    }
    if (readable) {
        auto old = d->values.find(iid);
        // Storing the same value again is no change: the state number stays and no new record goes
        // out.
        if (old == d->values.end() || !(old->second == kept)) {
            d->values[iid] = kept;
            if (owner) ++owner->stateNumber;
            // ...and so does the first change of a notifying characteristic while disconnected.
            if (owner && notifying && !bleConnectedLocked(*owner) && !owner->disconnectedChangeRaisedNumber) {
                owner->disconnectedChangeRaisedNumber = true;
                raiseGlobalStateNumberLocked(advertiser);
            }
            advertiseLocked(advertiser);
        }
    }
    noteChangeLocked();
    // A controller's own write is not reported from here. For other changes the value passes
    // through reportedLocked, so a subscriber hears the same value that a read would give.
    if (!fromController && cd->behaviour.notifies) reportChangeLocked(id, iid, reportedLocked(*d, iid, kept));
    // Follows what was stored and not what was sent, so a replaced write also shows in the current
    // state.
    followTargetLocked(id, iid, kept);
}

void AccessorySimulator::followTargetLocked(const std::string& id, std::int64_t iid, const Value& value) {
    // A target state is followed by its current state after the accessory's transition time.
    Device* d = deviceLocked(id);
    auto types = KnownTypes::shared();
    for (const auto& s : d->description.services) {
        const CharacteristicDescription* target = nullptr;
        for (const auto& c : s.characteristics) {
            if (c.instanceId == iid) target = &c;
        }
        if (!target) continue;
        const auto* known = types->characteristic(target->type);
        // The type table names the current state that belongs to a target. A characteristic that
        // is no target has none, and this ends the chain when the follow-up write comes back
        // through here.
        if (!known || known->currentState.empty()) return;
        for (const auto& c : s.characteristics) {
            if (c.type != known->currentState) continue;
            // The current state takes the target's value inside its own limits, compared and
            // kept exactly (integers stay integers).
            Value follow = value;
            if (value.isNumber()) {
                // A target of 3 whose current state allows at most 2 settles at 2. The comparison
                // is made on the values themselves, without a detour over double, so large
                // integers lose nothing.
                if (c.metadata.minimumValue && follow < *c.metadata.minimumValue) follow = *c.metadata.minimumValue;
                if (c.metadata.maximumValue && follow > *c.metadata.maximumValue) follow = *c.metadata.maximumValue;
                bool isFloat = c.metadata.format && *c.metadata.format == DXCharacteristicMetadataFormatFloat;
                if (isFloat) {
                    follow = Value(follow.numberOr(0));
                } else if (follow.kind() == Value::Kind::Double) {
                    // The current state takes no fractions here although the target gave a double:
                    // 21.6 becomes 22.0 and then the integer 22.
                    double x = std::round(*follow.number());
                    follow = AccessoryFile::exactInteger(Value(x));
                } else {
                    follow = AccessoryFile::exactInteger(follow);
                }
            }
            std::int64_t currentIid = c.instanceId;
            auto delay = d->description.transition;
            std::uint64_t generation = generation_;
            // The value is captured now, so two quick writes bring two follow-ups, each with its
            // own value after its own transition.
            runAfter(delay, [this, id, currentIid, follow, generation] {
                std::lock_guard lock(mutex());
                // An accessory that stopped answering during the transition keeps its old current
                // state; nothing makes up for the step later.
                if (generation != generation_ || !answersLocked(id)) return;
                // Already there: nothing changes.
                if (!(readValueLocked(id, currentIid) == follow)) writeDeviceValueLocked(id, currentIid, follow, false);
                thermostatAtTargetLocked(id, currentIid);
            });
            return;
        }
        return;
    }
}

namespace {

bool sameType(const std::string& a, const char* b) { return lower(a) == lower(b); }

// The service of `d` that holds the characteristic `iid`, and that characteristic.
std::pair<const ServiceDescription*, const CharacteristicDescription*> holderOf(const AccessorySimulator::Device& d,
                                                                              std::int64_t iid) {
    for (const auto& s : d.description.services)
        for (const auto& c : s.characteristics)
            if (c.instanceId == iid) return {&s, &c};
    return {nullptr, nullptr};
}

// Gives the first characteristic of the type, or null when the service has none; types are
// compared without regard to case.
const CharacteristicDescription* ofType(const ServiceDescription& s, const char* type) {
    for (const auto& c : s.characteristics)
        if (sameType(c.type, type)) return &c;
    return nullptr;
}

}  // namespace

void AccessorySimulator::thermostatAtTargetLocked(const std::string& id, std::int64_t currentIid) {
    // A thermostat whose room has reached the target temperature stops heating or cooling.
    Device* d = deviceLocked(id);
    if (!d) return;
    const auto [service, current] = holderOf(*d, currentIid);
    // followTargetLocked calls this after each follow-up, whatever the characteristic was, so all
    // but a Current Temperature are turned away here.
    if (!service || !sameType(current->type, DXCharacteristicTypeCurrentTemperature)) return;
    const auto* state = ofType(*service, DXCharacteristicTypeCurrentHeatingCooling);
    if (!state || state->behaviour.staysOnAtTarget) return;
    // A state without a value reads as -1, which differs from 0, so it is written as well. A state
    // already at 0 is not written again and causes no report.
    if (readValueLocked(id, state->instanceId).numberOr(-1) != 0)
        writeDeviceValueLocked(id, state->instanceId, Value(std::int64_t{0}), false);
}

void AccessorySimulator::changedByHandLocked(const std::string& id, std::int64_t iid) {
    // The room heated or cooled: a thermostat with thresholds cools above its cooling threshold,
    // heats below its heating threshold and is off between them.
    Device* d = deviceLocked(id);
    if (!d) return;
    const auto [service, changed] = holderOf(*d, iid);
    if (!service || !sameType(changed->type, DXCharacteristicTypeCurrentTemperature)) return;
    const auto* state = ofType(*service, DXCharacteristicTypeCurrentHeatingCooling);
    const auto* cooling = ofType(*service, DXCharacteristicTypeCoolingThreshold);
    const auto* heating = ofType(*service, DXCharacteristicTypeHeatingThreshold);
    // One threshold is enough. A service with neither keeps its state when the room changes.
    if (!state || state->behaviour.ignoresThresholds || (!cooling && !heating)) return;
    const double room = readValueLocked(id, iid).numberOr(0);
    std::int64_t wanted = 0;
    // With a cooling threshold of 26 and a heating threshold of 20, a room at 28 gives 2, one at
    // 18 gives 1, and one at 23 leaves 0. A threshold without a value falls back to the room
    // temperature itself, so its comparison is false.
    if (cooling && room > readValueLocked(id, cooling->instanceId).numberOr(room)) wanted = 2;
    else if (heating && room < readValueLocked(id, heating->instanceId).numberOr(room)) wanted = 1;
    if (readValueLocked(id, state->instanceId).numberOr(-1) != static_cast<double>(wanted))
        writeDeviceValueLocked(id, state->instanceId, Value(wanted), false);
}

// Adds the bridge's count, so a loss of power at either device changes the sum. Both counts only
// grow, so one cannot hide a change in the other.
std::uint64_t AccessorySimulator::powerOffsLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d) return 0;
    Device* bridge = d->bridgeId.empty() ? nullptr : deviceLocked(d->bridgeId);
    return d->powerOffs + (bridge ? bridge->powerOffs : 0);
}

// Changes the power state only; the callers publish the loss and end the streams afterwards.
// Calling it for an accessory that is off already just voids a pending boot, and powerOffs does
// not grow.
void AccessorySimulator::unplugLocked(Device& d) {
    ++d.boots;  // a boot still under way is void: the power stays off
    if (!d.poweredOn) return;
    d.poweredOn = false;
    // Losing power ends a sleep and forgets what it held back.
    d.asleep = false;
    d.awakeAt = dispatch::Clock::TimePoint{0};
    d.heldReports.clear();
    d.lastControllerRequest.reset();  // the connection drops with the power
    d.disconnectedChangeRaisedNumber = false;
    noteChangeLocked();
    ++d.powerOffs;
}

void AccessorySimulator::bootLocked(const std::string& id, dispatch::Clock::Duration bootTime) {
    Device* d = deviceLocked(id);
    if (!d) return;
    std::uint64_t generation = generation_;
    // The number serves as a ticket. A power cycle raises `boots` twice, say to 4 for the
    // unplugging and to 5 for the boot; a second one before the first boot is over makes it 7, and
    // the task holding 5 finds the difference and gives up.
    std::uint64_t boot = ++d->boots;
    runAfter(bootTime, [this, id, generation, boot] {
        std::lock_guard lock(mutex());
        Device* dev = deviceLocked(id);
        if (generation != generation_ || !dev || dev->boots != boot) return;
        dev->poweredOn = true;
        dev->lastActive = dispatch::clock().now();
        dev->lastStart = dev->lastActive;
        // Only reach lost by idling comes back with the boot; an accessory made unreachable
        // through setReachable stays so.
        if (std::exchange(dev->offNetworkWhileIdle, false)) dev->reachable = true;
        if (dev->description.camera.noStreamAfterPowerCycle) dev->streamless = true;
        noteChangeLocked();
        // What the device keeps over a loss of power, and what it forgets.
        auto settle = [](Device& device) {
            for (const auto& s : device.description.services) {
                for (const auto& c : s.characteristics) {
                    if (c.behaviour.afterPowerCycle) device.values[c.instanceId] = *c.behaviour.afterPowerCycle;
                }
            }
        };
        // What is behind a bridge loses power along with it, so the rules for a power cycle are
        // applied to those accessories too. The values are put in place directly, without reports
        // or a higher state number.
        settle(*dev);
        for (auto& [otherId, other] : devices_) {
            if (other.bridgeId == id) settle(other);
        }
        // Uses setPairingLocked and not the field alone, so the lost pairing is saved and the
        // accessory is offered to browsers again.
        if (dev->description.pairing.forgetsAtBoot && dev->pairing != Pairing::Unpaired)
            setPairingLocked(id, Pairing::Unpaired);
        // What its record says of it after the boot.
        const auto& network = dev->description.network;
        if (network.deviceIDChangesAtBoot && !dev->deviceID.empty()) dev->deviceID = bootedDeviceID(dev->deviceID);
        if (network.configNumberChangesAtBoot) raiseConfigNumberLocked(id, 1);
        // updateFirmware only leaves this mark. The number rises here, and the listeners are told
        // at the end, once the accessory runs again; a configNumberPerUpdate of 0 leaves the
        // number as it was.
        const bool servicesChanged = std::exchange(dev->servicesChangePending, false);
        if (servicesChanged) raiseConfigNumberLocked(id, network.configNumberPerUpdate);
        // A faulty device numbers its services anew: a controller reads its database again.
        std::vector<std::int64_t> renumbered;
        if (network.serviceInstanceIDsChangeAtBoot) {
            for (auto& s : dev->description.services) {
                // A service numbered 8 becomes 108 after one boot and 208 after the next. The
                // characteristics keep their numbers, so the stored values, which are kept by
                // those numbers, still belong to them.
                if (upperText(s.type) != upperText(DXServiceTypeAccessoryInformation)) s.instanceId += kRenumberStep;
                // The Information service is listed too, with its unchanged number, so the
                // controller receives one entry for each service, in order.
                renumbered.push_back(s.instanceId);
            }
            raiseConfigNumberLocked(id, 1);
        }
        if (std::exchange(dev->silentUntilBoot, false)) dev->reachable = true;
        // Comes after the power, the reach, the device ID and the numbers are settled, so one
        // record carries them all and browsers do not look up a half-changed accessory.
        advertiseLocked(id);
        announceLocked(id);
        if (auto controller = controller_.lock(); controller && !renumbered.empty())
            controller->deviceServiceInstancesChangedLocked(id, renumbered);
        if (servicesChanged) {
            tellLocked([&](DeviceEvents& e) { e.deviceServicesChangedLocked(id); });
        }
    });
}

void AccessorySimulator::forgetSilentlyLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d || d->pairing != Pairing::PairedHere) return;
    // Its pairing now names a controller that no longer knows it: to this controller it is an
    // accessory paired with another one.
    setPairingLocked(id, Pairing::PairedElsewhere);
}

void AccessorySimulator::powerCycle(const std::string& id, dispatch::Clock::Duration bootTime) {
    std::lock_guard lock(mutex());
    Device* d = deviceLocked(id);
    if (!d) return;
    // Also voids a boot still in progress, so a power cycle during a boot begins the boot time
    // anew.
    unplugLocked(*d);
    advertiseLocked(id);
    endStreamsLocked(id);
    bootLocked(id, bootTime);
}

void AccessorySimulator::unplug(const std::string& id) {
    std::lock_guard lock(mutex());
    if (Device* d = deviceLocked(id)) {
        unplugLocked(*d);
        advertiseLocked(id);
        endStreamsLocked(id);
    }
}

void AccessorySimulator::plug(const std::string& id, dispatch::Clock::Duration bootTime) {
    std::lock_guard lock(mutex());
    Device* d = deviceLocked(id);
    // Plugging in an accessory that has power does nothing. While a boot is under way the power
    // still counts as off, so a second call starts the boot time from the beginning.
    if (!d || d->poweredOn) return;
    bootLocked(id, bootTime);
}

// Puts the accessory, and what is behind it if it is a bridge, back to its starting values. A
// renewed setup ID follows the reset count: "AB12" becomes "R112" at the first reset, "R212" at
// the second and "R012" at the tenth, since only the last digit of the count is used.
void AccessorySimulator::factoryReset(const std::string& id) {
    std::lock_guard lock(mutex());
    Device* d = deviceLocked(id);
    if (!d) return;
    auto resetValues = [](Device& dev) {
        // Emptied first, so a value written to a characteristic without an initial value
        // disappears as well. Below, afterFactoryReset takes precedence over the file's initial
        // value.
        dev.values.clear();
        dev.identifyCount = 0;
        for (const auto& s : dev.description.services) {
            for (const auto& c : s.characteristics) {
                if (c.behaviour.afterFactoryReset)
                    dev.values[c.instanceId] = *c.behaviour.afterFactoryReset;
                else if (!c.value.isNull())
                    dev.values[c.instanceId] = c.value;
            }
        }
    };
    resetValues(*d);
    d->streamless = false;
    // A reset device starts over with a new identity.
    if (!d->deviceID.empty() && !d->description.network.deviceIDKeptOnReset)
        d->deviceID = renewedDeviceID(initialDeviceID(d->description, true), ++d->factoryResets);
    // A faulty device makes up a new setup ID: "R", the reset's count and the file's last two.
    if (d->description.setupIDChangesAtReset && d->setupID.size() == 4)
        d->setupID = "R" + std::to_string(++d->setupIDResets % 10) +
                     d->setupID.substr(2);
    // Opens the pairing window again, as a boot does.
    d->lastStart = dispatch::clock().now();
    d->stateNumber = 1;
    if (!d->description.ble.stateNumberStatic && !d->description.ble.stateNumberKeptOnReset) d->globalStateNumber = 1;
    d->lastControllerRequest.reset();
    d->disconnectedChangeRaisedNumber = false;
    endStreamsLocked(id);
    if (d->description.silentAfterFactoryReset) {
        // A faulty device that goes quiet until someone power-cycles it.
        d->reachable = false;
        // Marks that the next boot has to make the accessory reachable again; bootLocked takes the
        // mark back.
        d->silentUntilBoot = true;
        advertiseLocked(id);
    }
    noteChangeLocked();
    for (auto& [otherId, other] : devices_) {
        if (other.bridgeId == id) resetValues(other);
    }
    // Comes last because it saves, advertises and announces, which should show the new identity
    // and numbers. Resetting a bridged accessory ends the pairing of its bridge, since the pairing
    // is kept there.
    setPairingLocked(d->bridgeId.empty() ? id : d->bridgeId, Pairing::Unpaired);
}

// Plays a change made at the device itself. The types may be given by a name the type table knows
// or as type text; an unknown name is used as it stands. Without a service type the first service
// that has the characteristic is taken. False means that nothing matched and nothing changed.
bool AccessorySimulator::changeValue(const std::string& id, const std::string& characteristicType, const Value& value,
                                     const std::string& serviceType) {
    std::lock_guard lock(mutex());
    Device* d = deviceLocked(id);
    if (!d) return false;
    auto types = KnownTypes::shared();
    std::string type = characteristicType;
    if (const auto* k = types->characteristic(characteristicType)) type = k->type;
    std::string service = serviceType;
    if (const auto* k = types->service(serviceType)) service = k->type;
    for (const auto& s : d->description.services) {
        if (!service.empty() && s.type != service) continue;
        for (const auto& c : s.characteristics) {
            if (lower(c.type) == lower(type)) {
                writeDeviceValueLocked(id, c.instanceId, value, false);
                // Has to follow the write, because it reads the new room temperature back to
                // choose between heating, cooling and off.
                changedByHandLocked(id, c.instanceId);
                return true;
            }
        }
    }
    return false;
}

// Changes reach only: power, pairing and values stay. Publishing comes first in both directions,
// and advertiseLocked withdraws the record of an accessory that is no longer reachable.
void AccessorySimulator::setReachable(const std::string& id, bool reachable) {
    std::lock_guard lock(mutex());
    if (Device* d = deviceLocked(id)) {
        d->reachable = reachable;
        noteChangeLocked();
        advertiseLocked(id);
        if (reachable) announceLocked(id);
        else endStreamsLocked(id);
    }
}

void AccessorySimulator::pairElsewhere(const std::string& id) {
    std::lock_guard lock(mutex());
    setPairingLocked(id, Pairing::PairedElsewhere);
}

// Gives the held value, without the zero that readValueLocked may show while the power is off. A
// null value means that the characteristic exists but holds nothing; no result at all means there
// is no such accessory or characteristic.
std::optional<Value> AccessorySimulator::value(const std::string& id, const std::string& characteristicType,
                                               const std::string& serviceType) const {
    std::lock_guard lock(mutex());
    auto it = devices_.find(id);
    if (it == devices_.end()) return std::nullopt;
    auto types = KnownTypes::shared();
    std::string type = characteristicType;
    if (const auto* k = types->characteristic(characteristicType)) type = k->type;
    std::string service = serviceType;
    if (const auto* k = types->service(serviceType)) service = k->type;
    for (const auto& s : it->second.description.services) {
        if (!service.empty() && s.type != service) continue;
        for (const auto& c : s.characteristics) {
            if (lower(c.type) == lower(type)) {
                auto v = it->second.values.find(c.instanceId);
                return v == it->second.values.end() ? Value() : v->second;
            }
        }
    }
    return std::nullopt;
}

// Being paired with another controller counts as paired. For a bridged accessory it calls itself
// for the bridge and locks the mutex a second time, which the recursive mutex allows.
bool AccessorySimulator::isPaired(const std::string& id) const {
    std::lock_guard lock(mutex());
    auto it = devices_.find(id);
    if (it == devices_.end()) return false;
    if (!it->second.bridgeId.empty()) return isPaired(it->second.bridgeId);
    return it->second.pairing != Pairing::Unpaired;
}

int AccessorySimulator::identifyCount(const std::string& id) const {
    std::lock_guard lock(mutex());
    auto it = devices_.find(id);
    return it == devices_.end() ? 0 : it->second.identifyCount;
}

std::uint64_t AccessorySimulator::changeCount() const {
    std::lock_guard lock(mutex());
    return changes_;
}

void AccessorySimulator::setManageUsersAction(SimManageUsers action) {
    std::lock_guard lock(mutex());
    manageUsers_ = action;
}

SimManageUsers AccessorySimulator::manageUsersAction() const {
    std::lock_guard lock(mutex());
    return manageUsers_;
}

void AccessorySimulator::sendIncomingInvitation(std::int64_t state) {
    std::shared_ptr<DeviceEvents> controller, observer;
    {
        std::lock_guard lock(mutex());
        // The weak pointers are resolved under the lock, but the calls are made later from the
        // queue without it. Each task holds a strong pointer, so its receiver lives until the call
        // is over. The observer's task is queued first and so runs before the controller's.
        controller = controller_.lock();
        observer = observer_.lock();
    }
    if (observer) queue()->async([observer, state] { observer->incomingInvitation(state); });
    if (!controller) return;
    queue()->async([controller, state] { controller->incomingInvitation(state); });
}

void AccessorySimulator::removeByAnotherController(const std::string& id) {
    std::lock_guard lock(mutex());
    // The listeners hear of the removal while the accessory still counts as paired; only then does
    // the line below unpair it and offer it to browsers.
    tellLocked([&](DeviceEvents& e) { e.deviceRemovedByAnotherControllerLocked(id); });
    setPairingLocked(id, Pairing::Unpaired);
}

void AccessorySimulator::endCameraStream(const std::string& id, std::optional<Error> error) {
    std::lock_guard lock(mutex());
    if (Device* d = deviceLocked(id)) d->streaming = false;
    tellLocked([&](DeviceEvents& e) { e.deviceEndedStreamsLocked(id, error); });
}

// Announces a change without altering the services: the configuration number goes up by one and
// the listeners are told.
void AccessorySimulator::reportServicesChanged(const std::string& id) {
    std::lock_guard lock(mutex());
    raiseConfigNumberLocked(id, 1);
    tellLocked([&](DeviceEvents& e) { e.deviceServicesChangedLocked(id); });
}

// A connection is not stored but worked out from the time of the last request, so no timer has to
// close it. With disconnectsAfter at 30 seconds an accessory is connected 29 seconds after a
// request and no longer at 30.
bool AccessorySimulator::bleConnectedLocked(const Device& d) const {
    return d.poweredOn && d.lastControllerRequest &&
           dispatch::clock().now() - *d.lastControllerRequest < d.description.ble.disconnectsAfter;
}

void AccessorySimulator::controllerRequestLocked(const std::string& id) {
    Device* d = deviceLocked(advertiserOfLocked(id));
    if (!d) return;
    // Must be tested before the time below is set; afterwards every request would seem to belong
    // to a connection that already exists, and the two marks would never be cleared.
    if (!bleConnectedLocked(*d)) {
        // A new connection, after which comes a new disconnected period.
        d->writeRaisedNumber = false;
        d->disconnectedChangeRaisedNumber = false;
    }
    d->lastControllerRequest = dispatch::clock().now();
}

void AccessorySimulator::raiseGlobalStateNumberLocked(const std::string& id) {
    Device* d = deviceLocked(id);
    if (!d || d->description.ble.stateNumberStatic) return;
    // 1 to 65535, then 1 again.
    d->globalStateNumber = d->globalStateNumber >= 65535 ? 1 : d->globalStateNumber + 1;
    noteChangeLocked();
    advertiseLocked(id);
}

void AccessorySimulator::raiseConfigNumberLocked(const std::string& id, std::uint64_t step) {
    // The configuration number counts the changes of the services, from 1 to 4294967295 and round.
    const std::string advertiser = advertiserOfLocked(id);
    Device* d = deviceLocked(advertiser);
    if (!d || step == 0) return;
    // Goes up one at a time so that the wrap falls at the right place: 4294967294 raised by 3
    // passes 4294967295 and 1 and ends at 2.
    for (std::uint64_t i = 0; i < step; ++i) d->configNumber = d->configNumber >= 4294967295u ? 1 : d->configNumber + 1;
    advertiseLocked(advertiser);
}

bool AccessorySimulator::updateFirmware(const std::string& id, const std::string& revision, FirmwareChange change,
                                        dispatch::Clock::Duration bootTime) {
    std::lock_guard lock(mutex());
    Device* d = deviceLocked(id);
    if (!d) return false;
    // The change is made on a copy, so a refused update leaves the accessory running with its old
    // description and without a reboot.
    AccessoryDescription updated = d->description;
    if (auto applied = applyFirmwareChange(updated, change); !applied) {
        HomeLog::error(d->description.identifier + ": firmware update refused: " + applied.error().localizedDescription());
        return false;
    }
    // The new firmware's revision, kept over a factory reset too.
    updated.firmwareVersion = revision;
    for (auto& s : updated.services) {
        if (upperText(s.type) != upperText(DXServiceTypeAccessoryInformation)) continue;
        for (auto& c : s.characteristics) {
            if (upperText(c.type) != upperText(DXCharacteristicTypeFirmwareVersion)) continue;
            // Stored in the description as well as in the live values, because a factory reset
            // fills the values from the description and would otherwise bring the old revision
            // back.
            c.value = Value(revision);
            d->values[c.instanceId] = c.value;
        }
    }
    // What it brings starts at its initial values.
    for (const auto& s : updated.services) {
        for (const auto& c : s.characteristics) {
            // A value that is there already is kept, so what was set before the update outlasts
            // it; only numbers without a value are filled.
            if (!d->values.count(c.instanceId) && !c.value.isNull()) d->values[c.instanceId] = c.value;
        }
    }
    d->description = std::move(updated);
    if (change != FirmwareChange::Nothing) d->servicesChangePending = true;
    // Installing reboots it.
    unplugLocked(*d);
    advertiseLocked(id);
    endStreamsLocked(id);
    bootLocked(id, bootTime);
    // True means that the installation has begun. The accessory is off now, and the new services
    // are announced by the boot after `bootTime`.
    return true;
}

namespace {

// The setup payload of a device's label, with the paired bit given.
std::optional<std::string> labelPayload(const AccessoryDescription& a, const std::string& setupID, bool paired) {
    SetupPayload p;
    std::string digits = digitsOf(a.setupCode);
    // The payload takes the code as a number, so "012-34-567" goes in as 1234567 without its
    // leading zero.
    p.setupCode = std::stoull(digits);
    const auto& label = a.discovery["setupPayload"];
    p.setupID = setupID;
    p.supportsConfigurationMode = label["configurationMode"].boolOr(false);
    // Without a setup ID of four characters there is no payload: setupPayloadURI then returns
    // nothing, and a tag carries only its further records.
    if (p.setupID.size() != 4) return std::nullopt;
    const auto* category = KnownTypes::shared()->category(a.category);
    p.category = category ? static_cast<std::uint64_t>(category->identifier) : 0;
    p.supportsIP = (a.transportTypes & DXAccessoryTransportTypeIP) != 0;
    p.supportsBLE = (a.transportTypes & DXAccessoryTransportTypeBluetoothLE) != 0;
    p.paired = paired;
    return p.encode();
}

}  // namespace

std::optional<std::string> AccessorySimulator::setupPayloadURI(const std::string& id) const {
    std::lock_guard lock(mutex());
    auto it = devices_.find(id);
    // A bridged accessory has no payload of its own, as it is paired through its bridge.
    if (it == devices_.end() || !it->second.bridgeId.empty()) return std::nullopt;
    return labelPayload(it->second.description, it->second.setupID, it->second.pairing != Pairing::Unpaired);
}

// Builds a new tag from the state at the time of the call, so a tag handed out earlier does not
// show a later pairing. The setup payload, when there is one, is the first record, and the records
// from the file follow in their order.
std::shared_ptr<nfc::TPTag> AccessorySimulator::nfcTag(const std::string& id) const {
    std::lock_guard lock(mutex());
    auto it = devices_.find(id);
    if (it == devices_.end() || !it->second.bridgeId.empty()) return nullptr;
    const Device& d = it->second;
    const NfcTagDescription& tag = d.description.nfcTag;
    // A programmable tag is powered by its accessory; a sticker answers from the phone's field.
    if (!tag.sticker && !d.poweredOn) return nullptr;
    const bool paired = d.pairing != Pairing::Unpaired;
    std::optional<std::string> payload;
    if (tag.sticker) payload = labelPayload(d.description, d.setupID, false);
    else if (paired && tag.whilePaired) payload = tag.whilePaired;
    else payload = labelPayload(d.description, d.setupID, paired);
    nfc::TPTag::Contents contents;
    contents.identifier = id;
    contents.writable = tag.writable;
    nfc::NdefMessage message;
    if (payload) message.records.push_back(nfc::NdefRecord::uri(*payload));
    for (const auto& r : tag.moreRecords)
        message.records.push_back(r.uri ? nfc::NdefRecord::uri(r.text) : nfc::NdefRecord::text(r.text));
    // With no record at all the message is left unset and is not replaced by an empty one.
    if (!message.records.empty()) contents.message = std::move(message);
    return nfc::TPTag::make(std::move(contents));
}

std::optional<std::string> AccessorySimulator::discoverableWithSetupID(const std::string& setupID) {
    std::lock_guard lock(mutex());
    // Goes through the accessories in loading order, so the first wins when two share a setup ID.
    // Only those that can be discovered now are considered.
    for (const auto& id : order_) {
        const auto& d = devices_.at(id);
        if (discoverableLocked(id) && d.setupID == setupID)
            return id;
    }
    return std::nullopt;
}

}  // namespace platform::home

namespace platform::home {

// An identifier that is not known comes back unchanged; the caller's own lookup then finds no
// device.
std::string AccessorySimulator::advertiserOfLocked(const std::string& id) const {
    auto it = devices_.find(id);
    return it == devices_.end() || it->second.bridgeId.empty() ? id : it->second.bridgeId;
}

std::optional<netservice::ServiceInstance> AccessorySimulator::serviceInstance(const std::string& id) const {
    std::lock_guard lock(mutex());
    return serviceInstanceLocked(id);
}

std::optional<netservice::ServiceInstance> AccessorySimulator::serviceInstanceLocked(const std::string& id) const {
    auto it = devices_.find(id);
    if (it == devices_.end()) return std::nullopt;
    const Device& d = it->second;
    const AccessoryDescription& a = d.description;
    // No result here is not an error: advertiseLocked takes it as the sign to withdraw the record.
    if (!d.bridgeId.empty() || !(a.transportTypes & DXAccessoryTransportTypeIP) || !d.poweredOn || !d.reachable)
        return std::nullopt;
    const auto& txt = a.discovery["txt"];
    std::vector<netservice::TXTEntry> entries;
    // Leaves out a key that has no value, so "pv" appears only when the file gives it.
    auto put = [&entries](const std::string& key, std::optional<std::string> value) {
        if (value) entries.emplace_back(key, std::move(value));
    };
    put("c#", std::to_string(d.configNumber));
    put("ff", txtFileValue(txt["ff"]).value_or("0"));
    put("id", d.deviceID);
    put("md", txtFileValue(txt["md"]).value_or(a.model));
    put("pv", txtFileValue(txt["pv"]));
    put("s#", std::to_string(d.stateNumber));
    put("sf", d.pairing == Pairing::Unpaired || a.network.statusFlagStuck ? "1" : "0");
    const auto* category = KnownTypes::shared()->category(a.category);
    put("ci", txtFileValue(txt["ci"]).value_or(std::to_string(category ? category->identifier : 0)));
    // The setup hash: the first four bytes of SHA-512 over the label's setup ID and the device ID.
    if (!d.setupID.empty()) put("sh", foundation::text::base64Encode(digestPrefix(d.setupID + d.deviceID, 4)));
    // Keys the file pins to a fixed text, or (null) leaves out: the record of a faulty accessory.
    if (const auto* pins = a.discovery["txtFixed"].dictionary()) {
        for (const auto& pin : *pins) {
            const std::string& key = pin.first;
            // Pins are applied after all computed keys, so they can override any of them, the
            // device ID and the setup hash included. The old entry is erased first so that a key
            // never appears twice; a pin that is no text leaves the key out.
            std::erase_if(entries, [&key](const netservice::TXTEntry& e) { return e.first == key; });
            if (const auto* text = pin.second.text()) entries.emplace_back(key, *text);
        }
    }
    auto record = netservice::TXTRecordCreateData(entries);
    if (!record) {
        HomeLog::error(a.identifier + ": no network service record: " + record.error().localizedDescription());
        return std::nullopt;
    }
    return netservice::ServiceInstance{a.name, "_dcp._tcp", "local", d.deviceID, std::move(*record)};
}

// Brings both transports in line with the present state, publishing what should be visible and
// withdrawing what should not. It can therefore be called after any change, without knowing which
// of the two is affected.
void AccessorySimulator::advertiseLocked(const std::string& id) {
    auto& network = netservice::LocalNetwork::shared();
    const std::string publisher = servicePublisher(id);
    // Each publisher is remembered once, under either transport, so that reset can withdraw it
    // even if its accessory is gone by then.
    auto remember = [this, &publisher] {
        if (std::find(advertised_.begin(), advertised_.end(), publisher) == advertised_.end())
            advertised_.push_back(publisher);
    };
    if (auto instance = serviceInstanceLocked(id)) {
        remember();
        network.publish(publisher, std::move(*instance));
    } else {
        network.withdraw(publisher);
    }
    if (auto advertisement = bleAdvertisementLocked(id)) {
        remember();
        ble::Radio::shared().advertise(publisher, std::move(*advertisement));
    } else {
        ble::Radio::shared().withdraw(publisher);
    }
}

std::optional<ble::Advertisement> AccessorySimulator::bleAdvertisement(const std::string& id) const {
    std::lock_guard lock(mutex());
    return bleAdvertisementLocked(id);
}

std::optional<ble::Advertisement> AccessorySimulator::bleAdvertisementLocked(const std::string& id) const {
    auto it = devices_.find(id);
    if (it == devices_.end()) return std::nullopt;
    const Device& d = it->second;
    const AccessoryDescription& a = d.description;
    if (!d.bridgeId.empty() || !(a.transportTypes & DXAccessoryTransportTypeBluetoothLE) || !d.poweredOn ||
        !d.reachable)
        return std::nullopt;
    // The advertisement carries the six raw bytes of the address, so a device ID given by the file
    // has to read as one, or nothing is sent over Bluetooth LE.
    const auto address = netservice::hardwareAddressFromText(d.deviceID);
    if (!address) {
        HomeLog::error(a.identifier + ": no Bluetooth LE advertisement: the device ID is no hardware address");
        return std::nullopt;
    }
    const auto& ble = a.discovery["ble"];
    const auto* category = KnownTypes::shared()->category(a.category);
    const std::uint64_t categoryId =
        ble["categoryId"].unsignedInteger().value_or(category ? static_cast<std::uint64_t>(category->identifier) : 0);
    const std::uint64_t gsn = d.globalStateNumber;
    foundation::Data m;
    m.push_back(0xFF);  // company identifier, little-endian: the one set aside for tests
    m.push_back(0xFF);
    m.push_back(0x06);                    // advertisement type
    // The upper three bits hold the code 1 and the lower five the length. The 17 bytes are 1 for
    // the status, 6 for the device ID, 2 for the category, 2 for the state number, 1 for the
    // configuration number, 1 for the version and 4 for the hash.
    m.push_back(0x20 | 17);               // advertising-interval code 1, 17 bytes follow
    m.push_back(d.pairing == Pairing::Unpaired || a.network.statusFlagStuck ? 0x01 : 0x00);  // status flags: 1 unpaired
    m.insert(m.end(), address->begin(), address->end());
    m.push_back(static_cast<std::uint8_t>(categoryId & 0xFF));
    m.push_back(static_cast<std::uint8_t>((categoryId >> 8) & 0xFF));
    // Low byte first, as with the category: a state number of 300 is sent as 0x2C, 0x01.
    m.push_back(static_cast<std::uint8_t>(gsn & 0xFF));
    m.push_back(static_cast<std::uint8_t>((gsn >> 8) & 0xFF));
    // There is room for the low byte only, so a configuration number of 257 is sent as 1, while
    // the network record carries it in full.
    m.push_back(static_cast<std::uint8_t>(d.configNumber & 0xFF));
    m.push_back(0x02);  // compatible version
    // The setup hash, as in the network service record.
    const std::string& setupID = d.setupID;
    // Without a setup ID four zero bytes take the place of the hash, so the length stated above
    // stays right.
    const foundation::Data hash =
        setupID.empty() ? foundation::Data(4, 0) : digestPrefix(setupID + d.deviceID, 4);
    m.insert(m.end(), hash.begin(), hash.end());
    // Four leading bytes and the 17 announced ones make 21. A digest that failed is empty and
    // leaves 17 in all, and then nothing is advertised.
    if (m.size() != 21) return std::nullopt;  // a failed digest
    ble::Advertisement advertisement;
    advertisement.localName = ble["localName"].textOr(a.name);
    advertisement.manufacturerData = std::move(m);
    return advertisement;
}

}  // namespace platform::home
