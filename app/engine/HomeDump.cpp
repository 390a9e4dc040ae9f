// The engine's read-only view of the test home: a text dump of every home, the accessory layout
// of one home, and which bridge an accessory the engine paired sits behind.  Everything shown is
// what the framework has cached; nothing here asks an accessory, logs or waits.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/engine/EngineLog.h"
#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXService.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTimerTrigger.h"
#include "platform/home/DXTrigger.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/DXZone.h"

namespace vetrix {

using namespace platform::home;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {
namespace homedump {

// The pattern of the fire date in the timer lines.
constexpr const char* kFireDatePattern = "MM/dd/yyyy HH:mm:ss";

// The home and accessory lines use this spelling, while the trigger lines use the capitals of
// upperYesNo. Swapping them changes the dump's text.
const char* yesNo(bool on) { return on ? "Yes" : "No"; }
const char* upperYesNo(bool on) { return on ? "YES" : "NO"; }

// Works for whatever type has a name(), such as rooms, zones, services and accessories, so a dump
// line keeps its shape when the object is missing.
template <typename T>
std::string nameOrNull(const std::shared_ptr<T>& object) {
    return object ? std::string(object->name()) : std::string(enginelog::kNull);
}

// "%.2f", whatever the process's C locale.
std::string twoDecimals(double number) {
    char buffer[400];  // the widest double has 309 digits before the point
    // to_chars writes no terminating zero, so the text is built from the range up to end. 21.5
    // becomes "21.50". The longest result, with sign, point and two decimals, has 313 characters
    // and fits the buffer.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 2);
    return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

// The kind of an accessory, from whether it is bridged and whether it lists bridged accessories.
const char* bridgeType(const DXAccessory& accessory) {
    const bool bridged = accessory.isBridged();
    // It is the presence of the list that counts, not its length: an accessory with an empty list
    // is still a "bridge", and one with no list at all is "standalone".
    const bool listsBridged = accessory.uniqueIdentifiersForBridgedAccessories().has_value();
    if (bridged) return listsBridged ? "<unknown>" : "bridged";
    return listsBridged ? "bridge" : "standalone";
}

// "RW", "RO", "WO" or "Error" for a characteristic that can neither be read nor written.
const char* accessWord(const DXCharacteristic& characteristic) {
    const bool readable = characteristic.hasProperty(DXCharacteristicPropertyReadable);
    const bool writable = characteristic.hasProperty(DXCharacteristicPropertyWritable);
    // The combined case has to come first, or a characteristic with both properties would be
    // reported as "RO".
    if (readable && writable) return "RW";
    if (readable) return "RO";
    if (writable) return "WO";
    return "Error";
}

// Minutes from the fire date to the date one recurrence later, by the calendar, truncated; 0
// without a recurrence or when the calendar cannot add it.
std::int64_t repeatMinutes(const DXTimerTrigger& trigger) {
    const auto& recurrence = trigger.recurrence();
    if (!recurrence) return 0;
    // Parts that the recurrence leaves unset count as 0, so a recurrence of one day adds just that
    // day.
    const platform::foundation::CalendarAmounts amounts{recurrence->year.value_or(0),   recurrence->month.value_or(0),
                                                        recurrence->day.value_or(0),    recurrence->hour.value_or(0),
                                                        recurrence->minute.value_or(0), recurrence->second.value_or(0)};
    const auto fire = trigger.fireDate();
    // Adding by the calendar lets months and years have their real length instead of a fixed
    // number of minutes.
    const auto next = platform::foundation::dateByAddingAmounts(fire, amounts);
    if (!next) return 0;
    // Truncation goes toward zero: a recurrence of 90 seconds is 1.5 minutes and gives 1, one of
    // 30 seconds gives 0, and one of an hour gives 60.
    const double minutes = std::trunc((next->secondsSince1970 - fire.secondsSince1970) / 60.0);
    // Converting an infinity or a NaN to an integer is undefined behaviour, so those end here.
    if (!std::isfinite(minutes)) return 0;
    constexpr double kLimit = 9.2e18;  // within the 64-bit range on either side
    // The clamp comes before the cast because a double outside the 64-bit range cannot be
    // converted either. The limit lies just under 2 to the power 63, about 9.22e18.
    return static_cast<std::int64_t>(std::fmax(-kLimit, std::fmin(kLimit, minutes)));
}

// The home of that name (ignoring case) among the engine's homes, without the finder's log line.
VTDDomora::HomeRef homeNamed(const VTDDomora& engine, const VTDDomora::OptionalText& name) {
    // Follows the same matching rule as findHomeWithName: case is ignored, the first match wins,
    // and a missing manager or name gives null.
    auto manager = engine.homeManager();
    if (!manager || !name) return nullptr;
    for (const auto& home : manager->homes()) {
        if (home && platform::foundation::text::equalsIgnoringCase(home->name(), *name)) return home;
    }
    return nullptr;
}

// The home of that name and, in it, the accessory the pairing record keeps under `accessoryName`.
std::pair<VTDDomora::HomeRef, VTDDomora::AccessoryRef> pairedAccessory(const VTDDomora& engine,
                                                                       const VTDDomora::OptionalText& accessoryName,
                                                                       const VTDDomora::OptionalText& homeName) {
    // The home is returned even when the accessory is not found. An accessory in the result
    // implies a home, which bridgeForAccessory relies on when it checks the accessory alone.
    auto home = homeNamed(engine, homeName);
    if (!home || !accessoryName) return {home, nullptr};
    // The pairing record alone decides here: an accessory that is in the home but was not paired
    // under this name gives null. The lookup then goes by UUID, because findAccessoryWithName
    // would log a miss.
    auto uuid = engine.pairedUniqueIDForName(*accessoryName);
    if (!uuid) return {home, nullptr};
    return {home, engine.findAccessoryWithUUID(uuid, home)};
}

// Leaves the key out altogether instead of storing a null, so a reader of the layout tests for the
// key's presence. It also means that a null does not overwrite an entry made earlier.
void putIfPresent(Dictionary& dictionary, const char* key, const Value& value) {
    if (!value.isNull()) dictionary[key] = value;
}

// The same rule for metadata fields, where absence is an empty optional.
template <typename T>
void putIfPresent(Dictionary& dictionary, const char* key, const std::optional<T>& value) {
    if (value) dictionary[key] = Value(*value);
}

Dictionary constraintsOf(const std::optional<DXCharacteristicMetadata>& metadata) {
    Dictionary constraints;
    // Without metadata the result is an empty dictionary, so the "constraints" key is still there
    // in the layout.
    if (!metadata) return constraints;
    putIfPresent(constraints, "min", metadata->minimumValue);
    putIfPresent(constraints, "max", metadata->maximumValue);
    putIfPresent(constraints, "step", metadata->stepValue);
    putIfPresent(constraints, "len", metadata->maxLength);
    putIfPresent(constraints, "mfg", metadata->manufacturerDescription);
    putIfPresent(constraints, "units", metadata->units);
    putIfPresent(constraints, "format", metadata->format);
    return constraints;
}

// The accessory key an Information characteristic of this type fills, or nothing.
const char* informationKey(const std::string& characteristicType) {
    // These types are matched exactly, and null tells accessoryLayout that the characteristic
    // fills no accessory key.
    if (characteristicType == DXCharacteristicTypeManufacturer) return "acc_mfg";
    if (characteristicType == DXCharacteristicTypeModel) return "acc_model";
    if (characteristicType == DXCharacteristicTypeSerialNumber) return "acc_serial";
    return nullptr;
}

// Describes the characteristic without its current value. The values that do reach the layout are
// the Information ones, which accessoryLayout lifts to the accessory's own level.
Value characteristicLayout(const DXCharacteristic& characteristic) {
    Array properties;
    for (const auto& p : characteristic.properties()) properties.emplace_back(p);
    return Value(Dictionary{{"uuid", Value(characteristic.uniqueIdentifier())},
                            {"char_type", Value(characteristic.characteristicType())},
                            {"localized_description", Value(characteristic.localizedDescription())},
                            {"properties", Value(std::move(properties))},
                            {"constraints", Value(constraintsOf(characteristic.metadata()))}});
}

// The accessory's dictionary; its Information keys come from whichever service holds them, the
// last one walked winning.
Value accessoryLayout(const DXAccessory& accessory) {
    // The Information keys are added to this dictionary during the walk below, which is why it
    // exists before the services are visited.
    Dictionary entry{{"name", Value(accessory.name())}};
    Array services;
    for (const auto& service : accessory.services()) {
        if (!service) continue;
        Array characteristics;
        for (const auto& c : service->characteristics()) {
            if (!c) continue;
            characteristics.push_back(characteristicLayout(*c));
            // A characteristic without a cached value adds nothing here, so a value found in an
            // earlier service stays. If two services hold a manufacturer, the later one with a
            // value replaces the earlier.
            if (const char* key = informationKey(c->characteristicType())) putIfPresent(entry, key, c->value());
        }
        // Built after the inner loop because the characteristics array is moved into it. The array
        // is declared afresh for the next service.
        services.emplace_back(Dictionary{{"uuid", Value(service->uniqueIdentifier())},
                                         {"service_type", Value(service->serviceType())},
                                         {"name", Value(service->name())},
                                         {"localized_description", Value(service->localizedDescription())},
                                         {"characteristics", Value(std::move(characteristics))}});
    }
    // Entered last, once the array is full, since it is moved from here.
    entry["services"] = Value(std::move(services));
    return Value(std::move(entry));
}

}  // namespace homedump
}  // namespace

// --- Dumps -------------------------------------------------------------------------------------

std::string VTDDomora::dumpAll() const {
    std::string text;
    // Without a home manager the dump is an empty text, the same as for a manager with no homes.
    if (auto manager = homeManager()) {
        for (const auto& home : manager->homes()) text += dumpHome(home);
    }
    return text;
}

std::string VTDDomora::dumpHome(const HomeRef& home) {
    // The dump functions answer an empty text for a null object, so the loops that call them can
    // append the result without checking the elements.
    if (!home) return "";
    std::string text = "[ Home, name = " + home->name() + ", primary : " + homedump::yesNo(home->isPrimary()) + "]\n";
    // The room that stands for the entire home gets its own line ahead of the listed rooms. The
    // lines carry their own line breaks, so the parts are simply joined, and their order here is
    // the order of the dump.
    text += "[ Room, name = " + homedump::nameOrNull(home->roomForEntireHome()) + "]\n";
    for (const auto& room : home->rooms()) text += "[ Room, name = " + homedump::nameOrNull(room) + "]\n";
    for (const auto& zone : home->zones()) text += "[ Zone, name = " + homedump::nameOrNull(zone) + "]\n";
    for (const auto& group : home->serviceGroups()) text += dumpServiceGroup(group);
    for (const auto& accessory : home->accessories()) text += dumpAccessory(accessory);
    for (const auto& actionSet : home->actionSets()) text += dumpActionSet(actionSet);
    for (const auto& trigger : home->triggers()) text += dumpTrigger(trigger);
    return text;
}

std::string VTDDomora::dumpServiceGroup(const std::shared_ptr<DXServiceGroup>& group) {
    if (!group) return "";
    std::string text = "[ (SG), name = " + group->name() + " ]\n";
    for (const auto& service : group->services()) {
        if (!service) continue;
        // A member service is identified by its accessory's name and its type; its characteristics
        // appear under the accessory, not here.
        text += "[ (SV), Accessory = " + homedump::nameOrNull(service->accessory()) +
                ", type = " + service->serviceType() + " ]\n";
    }
    return text;
}

std::string VTDDomora::dumpAccessory(const AccessoryRef& accessory) {
    if (!accessory) return "";
    std::string text = "[ (AC), name = " + accessory->name() + ", uuid = " + accessory->uniqueIdentifier() +
                       ", reachable : " + homedump::yesNo(accessory->isReachable()) +
                       ", type = " + homedump::bridgeType(*accessory) +
                       ", room = " + homedump::nameOrNull(accessory->room()) + "]\n";
    // An accessory that lists no bridged accessories adds no such lines. This is the same list
    // that bridgeType tests, so these lines can follow an accessory of type "bridge" or
    // "<unknown>".
    if (auto bridged = accessory->uniqueIdentifiersForBridgedAccessories()) {
        for (const auto& id : *bridged) text += "[ Bridged accessory identifier = " + id + " ]\n";
    }
    for (const auto& service : accessory->services()) text += dumpService(service);
    return text;
}

std::string VTDDomora::dumpService(const ServiceRef& service) {
    if (!service) return "";
    std::string text = "[ (SV), type = " + service->serviceType() + ", name = " + service->name() + "]\n";
    for (const auto& characteristic : service->characteristics()) text += dumpCharacteristic(characteristic);
    return text;
}

std::string VTDDomora::dumpCharacteristic(const CharacteristicRef& characteristic) {
    if (!characteristic) return "";
    // The value is the cached one, in the log's notation. The metadata line follows even when
    // there is no metadata, so a characteristic takes two lines as long as its texts hold no line
    // breaks.
    return "[ (CH), type = " + characteristic->characteristicType() +
           ", properties = " + homedump::accessWord(*characteristic) +
           ", value = " + enginelog::describe(characteristic->value()) + " ]\n" +
           dumpCharacteristicMetadata(characteristic->metadata());
}

std::string VTDDomora::dumpCharacteristicMetadata(const std::optional<DXCharacteristicMetadata>& metadata) {
    std::string text = "[ (MD)";
    // Tracks whether a comma is due: the first item printed follows a space, later ones a comma
    // and a space, whichever fields are absent. A format of "float" and a minimum of 0 give "[
    // (MD) Format: float, Min: 0.00 ]", and no metadata gives "[ (MD) ]".
    bool first = true;
    const auto item = [&](const char* label, const std::string& value) {
        text += first ? " " : ", ";
        first = false;
        text += label;
        text += value;
    };
    if (metadata) {
        // A limit that is present but not a number is shown as 0.00, whereas an absent one has no
        // item at all.
        const auto number = [](const Value& v) { return homedump::twoDecimals(v.numberOr(0)); };
        if (metadata->format) item("Format: ", *metadata->format);
        if (metadata->units) item("Units: ", *metadata->units);
        if (metadata->minimumValue) item("Min: ", number(*metadata->minimumValue));
        if (metadata->maximumValue) item("Max: ", number(*metadata->maximumValue));
        if (metadata->stepValue) item("Step: ", number(*metadata->stepValue));
        // Printed as an unsigned 32-bit number without decimals, unlike the limits above.
        if (metadata->maxLength) item("Max length: ", std::to_string(static_cast<std::uint32_t>(*metadata->maxLength)));
        if (metadata->manufacturerDescription) item("Manufacturer Description: ", *metadata->manufacturerDescription);
    }
    return text + " ]\n";
}

std::string VTDDomora::dumpActionSet(const std::shared_ptr<DXActionSet>& actionSet) {
    if (!actionSet) return "";
    // The actions are fetched once, so the count in the heading and the lines below come from the
    // same collection. A null action is counted but gives no line.
    const auto actions = actionSet->actions();
    std::string text =
        "[ (AS), name = " + actionSet->name() + ", numActions = " + std::to_string(actions.size()) + " ]\n";
    for (const auto& action : actions) text += dumpAction(action);
    return text;
}

std::string VTDDomora::dumpAction(const std::shared_ptr<DXAction>& action) {
    if (!action) return "";
    const auto write = std::dynamic_pointer_cast<DXCharacteristicWriteAction>(action);
    // Follows the links from action to characteristic to service to accessory, and a missing link
    // makes the rest null. An action of another kind therefore still gets its line, with the null
    // text for the names and the characteristic.
    const auto characteristic = write ? write->characteristic() : nullptr;
    const auto service = characteristic ? characteristic->service() : nullptr;
    const auto accessory = service ? service->accessory() : nullptr;
    return "[ (WA), Accessory = " + homedump::nameOrNull(accessory) + ", service = " + homedump::nameOrNull(service) +
           ", characteristic = " +
           (characteristic ? characteristic->characteristicType() : std::string(enginelog::kNull)) +
           ", value = " + enginelog::describe(write ? write->targetValue() : Value()) + " ]\n";
}

std::string VTDDomora::dumpTrigger(const std::shared_ptr<DXTrigger>& trigger) {
    if (!trigger) return "";
    std::string text;
    // The kind is tested on the object itself: a timer trigger gets its name line and a date line,
    // and other triggers get a single line.
    if (auto timer = std::dynamic_pointer_cast<DXTimerTrigger>(trigger)) {
        text = dumpTimerTrigger(timer);
    } else {
        text = "[ (TR), name = " + trigger->name() + ", enabled = " + homedump::upperYesNo(trigger->isEnabled()) +
               " ]\n";
    }
    // Runs for both kinds, so dumpTimerTrigger called directly leaves these action sets out.
    for (const auto& actionSet : trigger->actionSets()) text += dumpActionSet(actionSet);
    return text;
}

std::string VTDDomora::dumpTimerTrigger(const std::shared_ptr<DXTimerTrigger>& trigger) {
    if (!trigger) return "";
    // A trigger without a time zone shows the null text instead of a gap in the line.
    const std::string zone = trigger->timeZone().empty() ? std::string(enginelog::kNull) : trigger->timeZone();
    // Writes two lines. The interval comes from repeatMinutes: an hourly recurrence reads "repeat
    // interval = 60 minutes", and a trigger without recurrence reads 0 minutes.
    return "[ (TT), name = " + trigger->name() + ", enabled = " + homedump::upperYesNo(trigger->isEnabled()) +
           " ]\n" + "[ (DATE), initial fire date = " +
           platform::foundation::formatDate(trigger->fireDate(), homedump::kFireDatePattern) +
           ", time zone = " + zone + ", repeat interval = " + std::to_string(homedump::repeatMinutes(*trigger)) +
           " minutes ]\n";
}

// --- Layout and bridges ------------------------------------------------------------------------

Array VTDDomora::accessoryLayoutForHome(const OptionalText& homeName) const {
    Array layout;
    auto home = homedump::homeNamed(*this, homeName);
    // Uses the quiet lookup, so an unknown home is not logged. The caller gets an empty array, the
    // same as for a home without accessories.
    if (!home) return layout;
    for (const auto& accessory : home->accessories()) {
        if (accessory) layout.push_back(homedump::accessoryLayout(*accessory));
    }
    return layout;
}

bool VTDDomora::isAccessoryBridged(const OptionalText& accessoryName, const OptionalText& homeName) const {
    // False has several meanings: the accessory is not bridged, it has no pairing record under
    // this name, or the home does not hold it.
    const auto accessory = homedump::pairedAccessory(*this, accessoryName, homeName).second;
    return accessory && accessory->isBridged();
}

std::string VTDDomora::bridgeForAccessory(const OptionalText& accessoryName, const OptionalText& homeName) const {
    const auto [home, accessory] = homedump::pairedAccessory(*this, accessoryName, homeName);
    // Covers a missing home as well, since pairedAccessory gives no accessory without one; home
    // can be dereferenced below for that reason.
    if (!accessory) return "";
    for (const auto& candidate : home->accessories()) {
        // An accessory that is itself bridged is not considered as a bridge, even if it lists
        // others, which is the case bridgeType calls "<unknown>".
        if (!candidate || candidate->isBridged()) continue;
        const auto bridged = candidate->uniqueIdentifiersForBridgedAccessories();
        // The optional is tested before its range is used, and identifiers are compared exactly.
        // If accessory "Hub" lists "A1" and "A2" and the wanted accessory has "A2", the answer is
        // "Hub"; the first bridge that lists it wins.
        if (bridged && std::find(bridged->begin(), bridged->end(), accessory->uniqueIdentifier()) != bridged->end())
            return candidate->name();
    }
    // The accessory exists but no bridge in the home lists it. The empty text is also the answer
    // for an unknown accessory, so it does not prove that the accessory stands alone.
    return "";
}

namespace {
namespace homedump {

using Arguments = EngineOperations::Arguments;
using Answer = std::optional<trelmo::Response>;

// Makes the inspection methods callable by selector. The functions index their arguments without a
// size check, relying on invoke() to pad the list to the selector's number of ":", which is two
// for "isAccessoryBridged:forHome:". Code that takes an operation from find() and calls it
// directly must pad the list itself. A null or non-text argument becomes an absent name, which the
// methods answer with an empty array, false or an empty text. A new entry needs as many ":" as the
// arguments it reads.
const EngineOperationRegistration inspectionOperations{
    {"dumpAll", [](VTDDomora& e, const Arguments&) -> Answer { return trelmo::Response(Value(e.dumpAll())); }},
    {"accessoryLayoutForHome:",
     [](VTDDomora& e, const Arguments& a) -> Answer {
         return trelmo::Response(Value(e.accessoryLayoutForHome(optionalText(a[0]))));
     }},
    {"isAccessoryBridged:forHome:",
     [](VTDDomora& e, const Arguments& a) -> Answer {
         return trelmo::Response(Value(e.isAccessoryBridged(optionalText(a[0]), optionalText(a[1]))));
     }},
    {"bridgeForAccessory:forHome:",
     [](VTDDomora& e, const Arguments& a) -> Answer {
         return trelmo::Response(Value(e.bridgeForAccessory(optionalText(a[0]), optionalText(a[1]))));
     }},
};

}  // namespace homedump
}  // namespace

}  // namespace vetrix
