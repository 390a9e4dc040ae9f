// Picking the characteristics and services a test exercises: collection by properties, lookups by
// type, and the target characteristics whose current-state partner a test watches.
#include <algorithm>

#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

using platform::dispatch::Semaphore;
using platform::foundation::Value;
using namespace platform::home;

namespace {

// The log line and the response in emptyListFailure share this text. The search for
// characteristics without the properties fails with the same wording.
constexpr const char* kNothingCollected = "Did not find characteristic with specified properties.";

// True when the characteristic has each listed property, and so true for an empty list. With no
// properties given, collectCharacteristicWithProperties therefore takes every platform-defined
// characteristic it walks over, and collectCharacteristicWithoutProperties takes none.
bool hasEvery(const DXCharacteristic& c, const VTDDomora::PropertySet& properties) {
    return std::all_of(properties.begin(), properties.end(), [&](const std::string& p) { return c.hasProperty(p); });
}

// Every characteristic outside the Information service, in the framework's order.
template <typename F>
void walkSkippingInformation(const std::shared_ptr<DXAccessory>& accessory, F&& visit) {
    // No accessory means no visits, so a caller ends up with an empty result and need not test for
    // null first.
    if (!accessory) return;
    for (const auto& service : accessory->services()) {
        if (service->serviceType() == DXServiceTypeAccessoryInformation) continue;
        for (const auto& c : service->characteristics()) {
            // A visitor that returns false ends the whole walk, not just this service's part of
            // it.
            if (!visit(c)) return;
        }
    }
}

// The current-state type paired with a target type, or nothing.
const char* currentTypeFor(const std::string& targetType) {
    // Target first, partner second. A target type without a row here is passed over by
    // findTargetCurrentCharacteristicsInAccessory.
    static constexpr std::pair<const char*, const char*> kPairs[] = {
        {DXCharacteristicTypeTargetPosition, DXCharacteristicTypeCurrentPosition},
        {DXCharacteristicTypeTargetDoorState, DXCharacteristicTypeCurrentDoorState},
        {DXCharacteristicTypeTargetLockMechanismState, DXCharacteristicTypeCurrentLockMechanismState},
    };
    for (const auto& [target, current] : kPairs) {
        if (targetType == target) return current;
    }
    return nullptr;
}

// Judges the whole list, while the collectors append without clearing it. A caller that hands in a
// list with two entries gets no failure even if the search adds nothing.
std::optional<trelmo::Response> emptyListFailure(const VTDDomora::CharacteristicList& list) {
    if (!list.empty()) return std::nullopt;
    enginelog::general(kNothingCollected);
    return VTDDomora::errorResponseWithMessage(kNothingCollected);
}

}  // namespace

bool VTDDomora::isPlatformDefined(const std::string& characteristicType) {
    // The tail may stand anywhere in the type, and letter case counts.
    return characteristicType.find(kPlatformTypeTail) != std::string::npos;
}

std::optional<trelmo::Response> VTDDomora::collectCharacteristicWithProperties(const PropertySet& properties,
                                                                               const AccessoryRef& accessory,
                                                                               CharacteristicList& charList) {
    walkSkippingInformation(accessory, [&](const CharacteristicRef& c) {
        if (hasEvery(*c, properties) && isPlatformDefined(c->characteristicType())) charList.push_back(c);
        return true;
    });
    return emptyListFailure(charList);
}

std::optional<trelmo::Response> VTDDomora::collectCharacteristicWithoutProperties(const PropertySet& properties,
                                                                                  const AccessoryRef& accessory,
                                                                                  CharacteristicList& charList) {
    walkSkippingInformation(accessory, [&](const CharacteristicRef& c) {
        // One missing property is enough: with properties {A, B}, a characteristic that has only A
        // is collected here, and one that has both is not.
        if (!hasEvery(*c, properties) && isPlatformDefined(c->characteristicType())) charList.push_back(c);
        return true;
    });
    return emptyListFailure(charList);
}

std::optional<trelmo::Response> VTDDomora::collectCharacteristicWithPropertiesInHome(const PropertySet& properties,
                                                                                     const OptionalText& accessoryName,
                                                                                     const OptionalText& homeName,
                                                                                     CharacteristicList& charList) {
    auto home = findHomeWithName(homeName);
    const OptionalText uniqueID = accessoryName ? pairedUniqueIDForName(*accessoryName) : std::nullopt;
    auto accessory = findAccessoryWithUUID(uniqueID, home);
    // A missing home or accessory gives the same empty optional as a successful collection, but
    // leaves charList as it was. The caller has to look at the list to tell the two apart.
    if (!home || !accessory) return std::nullopt;
    return collectCharacteristicWithProperties(properties, accessory, charList);
}

VTDDomora::CharacteristicRef VTDDomora::findFirstCharacteristicWithProperties(const PropertySet& properties,
                                                                              const AccessoryRef& accessory) const {
    CharacteristicRef found;
    walkSkippingInformation(accessory, [&](const CharacteristicRef& c) {
        if (hasEvery(*c, properties) && isPlatformDefined(c->characteristicType())) found = c;
        // Stops the walk at the first match; if it went on, a later match would overwrite found.
        return found == nullptr;
    });
    return found;
}

// Unlike the walks above, this search includes the Information service and does not ask for a
// platform-defined type. The type must match exactly, and the first match in the framework's order
// is returned.
VTDDomora::CharacteristicRef VTDDomora::findACharacteristicsByCharType(const OptionalText& type,
                                                                       const AccessoryRef& accessory) const {
    if (!type || !accessory) return nullptr;
    for (const auto& service : accessory->services()) {
        for (const auto& c : service->characteristics()) {
            if (c->characteristicType() == *type) return c;
        }
    }
    return nullptr;
}

VTDDomora::ServiceRef VTDDomora::findServiceWithTypeAccessoryNameHomeName(const OptionalText& type,
                                                                          const OptionalText& accessoryName,
                                                                          const OptionalText& homeName) const {
    auto home = findHomeWithName(homeName);
    if (!home) return nullptr;
    auto accessory = findAccessoryWithName(accessoryName, home);
    if (!accessory) return nullptr;
    return findServiceWithType(type, accessory);
}

// Works in two passes: it gathers the targets that have a current-state partner, then reads them
// one at a time, waiting for each read before starting the next. Failed reads and targets without
// a different value to write are left out, so the result can be shorter than the list of targets,
// or empty.
std::vector<VTDDomora::TargetEntry> VTDDomora::findTargetCurrentCharacteristicsInAccessory(
    const AccessoryRef& accessory, Response* /*response*/) {
    std::vector<TargetEntry> entries;
    std::vector<CharacteristicRef> targets;
    walkSkippingInformation(accessory, [&](const CharacteristicRef& c) {
        if (currentTypeFor(c->characteristicType()) && isPlatformDefined(c->characteristicType())) targets.push_back(c);
        return true;
    });
    for (const auto& target : targets) {
        // Each target has its own value slot: a failed read gives no entry rather than a value
        // made from another target's.
        struct Slot {
            std::shared_ptr<Semaphore> done = Semaphore::make();
            std::optional<Value> value;
        };
        // Shared with the completion handler, so the semaphore and the value live until both sides
        // have let go of them.
        auto slot = std::make_shared<Slot>();
        auto service = target->service();
        const std::string serviceType = service ? service->serviceType() : std::string();
        target->readValueWithCompletionHandler([slot, target, serviceType](std::optional<Error> error) {
            if (error) {
                enginelog::general("Domora: Error reading characteristic of type " + target->characteristicType() +
                                   " in service " + serviceType + ". Error:" + enginelog::describe(error));
            } else {
                slot->value = target->value();
            }
            // Signalled last and on the error path too: the waiter looks at slot->value as soon as
            // it wakes, and without the signal it would not wake.
            slot->done->signal();
        });
        // There is no time limit. Unless the handler runs before the read call returns, it needs a
        // thread other than this blocked one.
        slot->done->wait();
        if (!slot->value) continue;
        const auto description = CharacteristicDescriptions::load(target->characteristicType());
        Response dropped;
        // A characteristic without a stored description is checked against an empty one. Nothing
        // reads dropped afterwards, so what the call puts there does not reach the caller.
        Value newValue = verifyRangeAndGenerateNewValue(description.value_or(Description{}), *slot->value, &dropped);
        // A target that cannot be given another value has no entry: writing it could not move it.
        if (newValue.isNull() || newValue == *slot->value) continue;
        // currentTypeFor cannot give null here, because the first pass kept only targets that have
        // a partner.
        entries.push_back({currentTypeFor(target->characteristicType()), std::move(newValue), serviceType, target});
    }
    return entries;
}

}  // namespace vetrix
