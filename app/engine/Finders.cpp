// The finders: a name, a type or a UUID text to the object of the engine's home manager that it
// denotes.  They read the framework's collections and change nothing.
#include <algorithm>

#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXService.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTimerTrigger.h"
#include "platform/home/DXTrigger.h"
#include "platform/home/DXUser.h"
#include "platform/home/DXZone.h"

namespace vetrix {

using namespace platform::home;
namespace text = platform::foundation::text;

namespace {

// firstIgnoringCase hands this to firstMatch as its comparison, and findUserWithName also calls it
// directly for the current user, so both checks there follow one rule.
bool sameIgnoringCase(const std::string& a, const std::string& b) { return text::equalsIgnoringCase(a, b); }

// The first element whose key (read by `key`) matches `wanted` by `same`; nothing for an absent
// text.
template <typename Collection, typename Key, typename Same>
auto firstMatch(const Collection& items, const std::optional<std::string>& wanted, Key key, Same same)
    -> typename Collection::value_type {
    // Guards the *wanted below: an absent text matches no element, not even one with an empty
    // name. An empty text is present, so it is compared like other texts.
    if (!wanted) return nullptr;
    // With duplicates the first in collection order wins. The result is a copy of the shared
    // pointer, so it stays valid when the collection passed in was a temporary.
    for (const auto& item : items) {
        // A null element is skipped before its key is read, since the key functions take a
        // reference to the object.
        if (item && same(key(*item), *wanted)) return item;
    }
    return nullptr;
}

// For lookups where "test room" should find "Test Room": names apart from accessory names, user
// identifiers, and the types and UUIDs of services and characteristics.
template <typename Collection, typename Key>
auto firstIgnoringCase(const Collection& items, const std::optional<std::string>& wanted, Key key) {
    return firstMatch(items, wanted, key, sameIgnoringCase);
}

// For lookups where case counts: the UUIDs of homes and accessories, accessory names, and the
// exact variant of the service type.
template <typename Collection, typename Key>
auto firstExactly(const Collection& items, const std::optional<std::string>& wanted, Key key) {
    return firstMatch(items, wanted, key, std::equal_to<std::string>());
}

// Lets the accessory finder build its log line when it was given no home.
std::string homeText(const std::shared_ptr<DXHome>& home) { return home ? home->name() : enginelog::kNull; }

}  // namespace

// --- Homes -------------------------------------------------------------------------------------

std::shared_ptr<DXHome> VTDDomora::findHomeWithName(const OptionalText& name) const {
    // The result stays null for a missing manager, an absent name or no match, and the three cases
    // share one log line.
    auto manager = homeManager();
    std::shared_ptr<DXHome> home;
    if (manager) home = firstIgnoringCase(manager->homes(), name, [](const DXHome& h) { return h.name(); });
    if (!home) enginelog::general("Home: " + enginelog::textOrNull(name) + " not found.");
    return home;
}

// Compares the identifier exactly, unlike the service and characteristic UUID finders below, which
// ignore case.
std::shared_ptr<DXHome> VTDDomora::findHomeWithUUID(const OptionalText& uuid) const {
    auto manager = homeManager();
    std::shared_ptr<DXHome> home;
    if (manager) home = firstExactly(manager->homes(), uuid, [](const DXHome& h) { return h.uniqueIdentifier(); });
    if (!home) enginelog::general("HomeUUID: " + enginelog::textOrNull(uuid) + " not found.");
    return home;
}

// Goes through the finder, so a negative answer also writes its "not found" log line. addHome
// calls this first, so adding a new home logs that line before its own message.
bool VTDDomora::homeExists(const OptionalText& name) const { return findHomeWithName(name) != nullptr; }

// --- Accessories -------------------------------------------------------------------------------

std::shared_ptr<DXAccessory> VTDDomora::findAccessoryWithName(const OptionalText& name,
                                                              const std::shared_ptr<DXHome>& home) const {
    // The pairing record is asked before the framework's names because the accessory may carry
    // another name in the home than the one it was paired under. If the record has an identifier,
    // the name comparison below does not run.
    if (name && home) {
        // An accessory the engine paired is found by its identifier under the name the user
        // typed; that answer is final, found or not.
        if (auto uuid = pairedUniqueIDForName(*name)) return findAccessoryWithUUID(uuid, home);
        // Reached when the pairing record has no identifier for the name. The comparison is exact:
        // "lamp" does not find an accessory called "Lamp", although a home or room would be found
        // that way.
        if (auto accessory = firstExactly(home->accessories(), name, [](const DXAccessory& a) { return a.name(); }))
            return accessory;
    }
    // Covers an absent name, a missing home and a name that matched nothing. A paired identifier
    // that is not in this home has already returned null above, without this line.
    enginelog::general("Accessory: " + enginelog::textOrNull(name) + " not found in home: " + homeText(home) + ".");
    return nullptr;
}

std::shared_ptr<DXAccessory> VTDDomora::findAccessoryWithNameHomeName(const OptionalText& name,
                                                                      const OptionalText& homeName) const {
    // A missing home is logged by the home finder, so returning here avoids a second line about
    // the accessory.
    auto home = findHomeWithName(homeName);
    if (!home) return nullptr;
    return findAccessoryWithName(name, home);
}

std::shared_ptr<DXAccessory> VTDDomora::findAccessoryWithUUID(const OptionalText& uuid,
                                                              const std::shared_ptr<DXHome>& home) const {
    // Adds no log line on a miss. The pairedAccessory helper in the home dump depends on that,
    // because the dump is meant to leave the log alone.
    if (!home) return nullptr;
    return firstExactly(home->accessories(), uuid, [](const DXAccessory& a) { return a.uniqueIdentifier(); });
}

// --- What a home holds -------------------------------------------------------------------------

std::shared_ptr<DXRoom> VTDDomora::findRoomWithName(const OptionalText& name,
                                                    const std::shared_ptr<DXHome>& home) const {
    // From here on the finders write no log line themselves: a missing container and a missing
    // element both give null, and reporting is left to the caller.
    if (!home) return nullptr;
    return firstIgnoringCase(home->rooms(), name, [](const DXRoom& r) { return r.name(); });
}

std::shared_ptr<DXZone> VTDDomora::findZoneWithName(const OptionalText& name,
                                                    const std::shared_ptr<DXHome>& home) const {
    if (!home) return nullptr;
    return firstIgnoringCase(home->zones(), name, [](const DXZone& z) { return z.name(); });
}

std::shared_ptr<DXActionSet> VTDDomora::findActionSetWithName(const OptionalText& name,
                                                              const std::shared_ptr<DXHome>& home) const {
    if (!home) return nullptr;
    return firstIgnoringCase(home->actionSets(), name, [](const DXActionSet& a) { return a.name(); });
}

std::shared_ptr<DXServiceGroup> VTDDomora::findServiceGroupWithName(const OptionalText& name,
                                                                    const std::shared_ptr<DXHome>& home) const {
    if (!home) return nullptr;
    return firstIgnoringCase(home->serviceGroups(), name, [](const DXServiceGroup& g) { return g.name(); });
}

std::shared_ptr<DXTrigger> VTDDomora::findTriggerWithName(const OptionalText& name,
                                                          const std::shared_ptr<DXHome>& home) const {
    if (!home) return nullptr;
    return firstIgnoringCase(home->triggers(), name, [](const DXTrigger& t) { return t.name(); });
}

std::shared_ptr<DXTimerTrigger> VTDDomora::findTimerTriggerWithName(const OptionalText& name,
                                                                    const std::shared_ptr<DXHome>& home) const {
    // The cast gives null both when no trigger has the name and when the trigger found is of
    // another kind, so a caller cannot tell the two apart from the result.
    return std::dynamic_pointer_cast<DXTimerTrigger>(findTriggerWithName(name, home));
}

std::shared_ptr<DXUser> VTDDomora::findUserWithName(const OptionalText& userID,
                                                    const std::shared_ptr<DXHome>& home) const {
    // The absent identifier must be ruled out here, not just in firstMatch, because the current
    // user's comparison below dereferences it.
    if (!home || !userID) return nullptr;
    if (auto user = firstIgnoringCase(home->users(), userID, [](const DXUser& u) { return u.userID(); })) return user;
    // The home hands out its current user separately from its list of users, so that user is tried
    // as well. Without this step hasRemoteAccess would report the current user as missing from the
    // home whenever the list leaves them out.
    auto current = home->currentUser();
    if (current && sameIgnoringCase(current->userID(), *userID)) return current;
    return nullptr;
}

// --- Services and characteristics --------------------------------------------------------------

std::shared_ptr<DXService> VTDDomora::findServiceWithName(const OptionalText& name,
                                                          const std::shared_ptr<DXAccessory>& accessory) const {
    if (!accessory) return nullptr;
    return firstIgnoringCase(accessory->services(), name, [](const DXService& s) { return s.name(); });
}

std::shared_ptr<DXService> VTDDomora::findServiceWithNameInServiceGroup(
    const OptionalText& name, const std::shared_ptr<DXServiceGroup>& group) const {
    if (!group) return nullptr;
    return firstIgnoringCase(group->services(), name, [](const DXService& s) { return s.name(); });
}

// Accepts the type in whatever case it was written; findServiceWithType below is the strict
// counterpart.
std::shared_ptr<DXService> VTDDomora::findServiceWithTypeIgnoringCase(
    const OptionalText& type, const std::shared_ptr<DXAccessory>& accessory) const {
    if (!accessory) return nullptr;
    return firstIgnoringCase(accessory->services(), type, [](const DXService& s) { return s.serviceType(); });
}

// The strict form, which findCharacteristicWithTypeServiceType uses for its service step.
std::shared_ptr<DXService> VTDDomora::findServiceWithType(const OptionalText& type,
                                                          const std::shared_ptr<DXAccessory>& accessory) const {
    if (!accessory) return nullptr;
    return firstExactly(accessory->services(), type, [](const DXService& s) { return s.serviceType(); });
}

std::shared_ptr<DXService> VTDDomora::findServiceWithUUID(const OptionalText& uuid,
                                                          const std::shared_ptr<DXAccessory>& accessory) const {
    if (!accessory) return nullptr;
    return firstIgnoringCase(accessory->services(), uuid, [](const DXService& s) { return s.uniqueIdentifier(); });
}

std::shared_ptr<DXCharacteristic> VTDDomora::findCharacteristicWithType(
    const OptionalText& type, const std::shared_ptr<DXService>& service) const {
    if (!service) return nullptr;
    return firstIgnoringCase(service->characteristics(), type,
                             [](const DXCharacteristic& c) { return c.characteristicType(); });
}

std::shared_ptr<DXCharacteristic> VTDDomora::findCharacteristicWithUUID(
    const OptionalText& uuid, const std::shared_ptr<DXService>& service) const {
    if (!service) return nullptr;
    return firstIgnoringCase(service->characteristics(), uuid,
                             [](const DXCharacteristic& c) { return c.uniqueIdentifier(); });
}

std::shared_ptr<DXCharacteristic> VTDDomora::findCharacteristicWithTypeServiceType(
    const OptionalText& characteristicType, const OptionalText& serviceType,
    const std::shared_ptr<DXAccessory>& accessory) const {
    // The two steps compare differently: the service type must match exactly, the characteristic
    // type may differ in case. The first service of that type is the one searched. A null
    // accessory needs no check here, as the service finder answers null for it.
    auto service = findServiceWithType(serviceType, accessory);
    if (!service) return nullptr;
    return findCharacteristicWithType(characteristicType, service);
}

std::shared_ptr<DXCharacteristicWriteAction> VTDDomora::findCharacteristicWriteActionForChacteristic(
    const std::shared_ptr<DXCharacteristic>& characteristic, const std::shared_ptr<DXActionSet>& actionSet) const {
    if (!characteristic || !actionSet) return nullptr;
    for (const auto& action : actionSet->actions()) {
        // An action of another kind, or a null one, becomes null in the cast and is passed over.
        auto write = std::dynamic_pointer_cast<DXCharacteristicWriteAction>(action);
        // Compares object identity, not UUIDs: the caller must pass the same characteristic object
        // that the action holds. The null check at the top keeps an action without a
        // characteristic from matching a null argument.
        if (write && write->characteristic() == characteristic) return write;
    }
    return nullptr;
}

}  // namespace vetrix
