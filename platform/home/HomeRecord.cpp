// A home's record (the form homes.json keeps) and back: DXHome::toValueLocked and
// DXHome::syncFromLocked.  Each home manager's objects are built from, and follow, the records.
#include <algorithm>
#include <map>

#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "platform/home/DXEventTrigger.h"
#include "platform/home/DXHome.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/DXHomeState.h"
#include "platform/home/DXLocationEvent.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXService.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTimerTrigger.h"
#include "platform/home/DXUser.h"
#include "platform/home/DXZone.h"
#include "platform/home/HomeCore.h"
#include "platform/home/HomeJson.h"
#include "platform/home/HomeLog.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

// A missing key, or an entry that is no array, gives one shared empty list, so callers can loop
// without a test. Otherwise the result is borrowed from `v` and must not outlive it.
const Array& listOf(const Value& v, const char* key) {
    static const Array empty;
    const auto* a = v[key].array();
    return a ? *a : empty;
}

// The object of `old` with that identifier, or a new one from `make`.
template <typename T, typename Make>
std::shared_ptr<T> reuse(const std::vector<std::shared_ptr<T>>& old, const std::string& id, Make make) {
    // The first object with the identifier wins and keeps its address, so whoever already holds it
    // goes on seeing the home's current object. `make` runs at once and just when nothing matched,
    // which is why callers may capture their loop variables by reference.
    for (const auto& o : old) {
        if (o->uniqueIdentifier() == id) return o;
    }
    return make();
}

}  // namespace

// Takes no lock itself, so the state must not change while it runs. Objects refer to one another
// by identifier instead of being nested: a zone lists room identifiers, a trigger lists action set
// identifiers. syncFromLocked resolves them again, so a key or form changed here must change there
// too.
Value DXHome::toValueLocked() const {
    const auto& s = *state_;
    Dictionary h;
    h["uuid"] = Value(uuid_);
    h["name"] = Value(s.name);
    h["primary"] = Value(s.primary);
    // Without an entire-home room this is an empty identifier, which syncFromLocked takes as "keep
    // the present room or make one".
    h["entireHome"] = Value(s.entireHome ? s.entireHome->uniqueIdentifier() : std::string());
    Array rooms, zones, users, accessories, groups, actionSets, triggers;
    for (const auto& r : s.rooms)
        rooms.push_back(Value::dictionary({{"uuid", r->uniqueIdentifier()}, {"name", r->name()}}));
    for (const auto& z : s.zones) {
        Array zr;
        for (const auto& r : z->rooms()) zr.push_back(Value(r->uniqueIdentifier()));
        zones.push_back(
            Value::dictionary({{"uuid", z->uniqueIdentifier()}, {"name", z->name()}, {"rooms", Value(zr)}}));
    }
    for (const auto& u : s.users) {
        // Rights live in a map beside the users, keyed by user identifier. A user with no entry
        // there is written with neither right. "accepted" is stored as the opposite of being in
        // the pending set.
        auto it = s.access.find(u->uniqueIdentifier());
        bool admin = it != s.access.end() && it->second->isAdministrator();
        bool remote = it != s.access.end() && it->second->isRemoteAccessAllowed();
        users.push_back(Value::dictionary({{"uuid", u->uniqueIdentifier()},
                                           {"userID", u->userID()},
                                           {"name", u->name()},
                                           {"administrator", admin},
                                           {"remoteAccess", remote},
                                           {"accepted", s.pending.count(u->uniqueIdentifier()) == 0}}));
    }
    h["owner"] = Value(s.owner);
    for (const auto& a : s.accessories) {
        std::string bridge;
        // The live objects keep the link on the bridge, which lists its accessories, while the
        // record keeps it on the bridged accessory, which names its bridge. So each bridged
        // accessory searches the others for the one that lists it; if none does, "bridge" stays
        // empty.
        if (a->isBridged()) {
            for (const auto& other : s.accessories) {
                auto ids = other->uniqueIdentifiersForBridgedAccessories();
                if (ids && std::find(ids->begin(), ids->end(), a->uniqueIdentifier()) != ids->end())
                    bridge = other->uniqueIdentifier();
            }
        }
        auto room = a->room();
        accessories.push_back(Value::dictionary({{"uuid", a->uniqueIdentifier()},
                                                 {"device", a->deviceIdentifier()},
                                                 {"name", a->name()},
                                                 {"room", room ? room->uniqueIdentifier() : std::string()},
                                                 {"bridge", bridge}}));
    }
    for (const auto& g : s.serviceGroups) {
        Array svcs;
        for (const auto& svc : g->services()) svcs.push_back(Value(svc->uniqueIdentifier()));
        groups.push_back(
            Value::dictionary({{"uuid", g->uniqueIdentifier()}, {"name", g->name()}, {"services", Value(svcs)}}));
    }
    for (const auto& as : s.actionSets) {
        Array actions;
        for (const auto& action : as->actions()) {
            auto w = std::dynamic_pointer_cast<DXCharacteristicWriteAction>(action);
            // Actions of another class, and write actions whose characteristic is gone, are left
            // out: the record has no form for them.
            if (!w || !w->characteristic()) continue;
            actions.push_back(Value::dictionary({{"uuid", w->uniqueIdentifier()},
                                                 {"characteristic", w->characteristic()->uniqueIdentifier()},
                                                 {"targetValue", w->targetValue()}}));
        }
        actionSets.push_back(
            Value::dictionary({{"uuid", as->uniqueIdentifier()}, {"name", as->name()}, {"actions", Value(actions)}}));
    }
    for (const auto& t : s.triggers) {
        Dictionary td;
        td["uuid"] = Value(t->uniqueIdentifier());
        td["name"] = Value(t->name());
        td["enabled"] = Value(t->isEnabled());
        Array sets;
        for (const auto& as : t->actionSets()) sets.push_back(Value(as->uniqueIdentifier()));
        td["actionSets"] = Value(sets);
        // The class of the trigger decides "kind", and with it which further entries are written.
        // syncFromLocked reads "kind" to choose the class to build.
        if (auto timer = std::dynamic_pointer_cast<DXTimerTrigger>(t)) {
            td["kind"] = Value("timer");
            td["fireDate"] = Value(timer->fireDate().secondsSince1970);
            td["timeZone"] = Value(timer->timeZone());
            // Written just when there is one, because the reader tells "no recurrence" by the
            // missing key. The predicate below follows the same rule.
            if (timer->recurrence()) td["recurrence"] = timer->recurrence()->toValue();
        } else if (auto event = std::dynamic_pointer_cast<DXEventTrigger>(t)) {
            td["kind"] = Value("event");
            Array regions;
            for (const auto& e : event->events()) {
                // Location events are the one event class kept here; each is stored as its region
                // dictionary, from which the reader builds the event again.
                if (auto loc = std::dynamic_pointer_cast<DXLocationEvent>(e)) regions.push_back(loc->region());
            }
            td["locationEvents"] = Value(regions);
            if (event->predicate()) td["predicate"] = event->predicate()->toValue();
        }
        triggers.push_back(Value(std::move(td)));
    }
    h["rooms"] = Value(rooms);
    h["zones"] = Value(zones);
    h["users"] = Value(users);
    h["accessories"] = Value(accessories);
    h["serviceGroups"] = Value(groups);
    h["actionSets"] = Value(actionSets);
    h["triggers"] = Value(triggers);
    return Value(std::move(h));
}

// Brings the live objects in line with record `h`, in an order set by the lookups: rooms before
// zones and accessories, accessories before service groups and action sets, action sets before
// triggers. Each part builds a new list, taking objects from the old one where identifiers match,
// and then replaces the old list. Takes no lock itself.
void DXHome::syncFromLocked(const Value& h) {
    // Needs the home to be owned by a shared_ptr already; called from the constructor,
    // shared_from_this would throw.
    auto self = shared_from_this();
    auto& s = *state_;
    auto world = this->world();
    auto& sim = *world;
    s.name = h["name"].textOr("");
    s.primary = h["primary"].boolOr(false);
    std::string entire = h["entireHome"].textOr("");
    // A record that names no entire-home room keeps the one the home has, so its identifier stays
    // the same from sync to sync. A new UUID is made just for a home that has none yet.
    if (entire.empty()) entire = s.entireHome ? s.entireHome->uniqueIdentifier() : foundation::text::uuidString();
    if (!s.entireHome || s.entireHome->uniqueIdentifier() != entire)
        s.entireHome = std::make_shared<DXRoom>(entire, "Default Room");

    std::map<std::string, std::shared_ptr<DXRoom>> rooms;
    // The entire-home room goes into the lookup map but not into `roomList`, so zones can refer to
    // it although the home's room list is filled from the record's "rooms" alone.
    rooms[s.entireHome->uniqueIdentifier()] = s.entireHome;
    std::vector<std::shared_ptr<DXRoom>> roomList;
    for (const auto& r : listOf(h, "rooms")) {
        std::string id = r["uuid"].textOr("");
        auto room = reuse(s.rooms, id, [&] { return std::make_shared<DXRoom>(id, r["name"].textOr("")); });
        // A reused room still has its old name, so the record's name is set on both new and reused
        // ones.
        room->setNameInternal(r["name"].textOr(""));
        rooms[id] = room;
        roomList.push_back(room);
    }
    // Replaced only after the loop, because `reuse` searches the old list until then. The other
    // lists below are swapped in at their end for the same reason.
    s.rooms = std::move(roomList);

    std::vector<std::shared_ptr<DXZone>> zoneList;
    for (const auto& z : listOf(h, "zones")) {
        std::string id = z["uuid"].textOr("");
        auto zone = reuse(s.zones, id, [&] { return std::make_shared<DXZone>(id, z["name"].textOr("")); });
        std::vector<std::shared_ptr<DXRoom>> zr;
        for (const auto& r : listOf(z, "rooms")) {
            // Identifiers that match no room of this record are passed over, so a zone does not
            // hold on to a removed room.
            if (auto it = rooms.find(r.textOr("")); it != rooms.end()) zr.push_back(it->second);
        }
        zone->setRoomsInternal(std::move(zr));
        zoneList.push_back(zone);
    }
    s.zones = std::move(zoneList);

    s.owner = h["owner"].textOr("");
    // With no account set the home is seen through its owner's eyes, so the owner becomes the
    // current user below. `s.owner` must be read from the record before this line.
    const std::string& viewer = account_.empty() ? s.owner : account_;
    std::vector<std::shared_ptr<DXUser>> userList;
    std::map<std::string, std::shared_ptr<DXHomeAccessControl>> access;
    std::shared_ptr<DXUser> owner;
    // Both are rebuilt from nothing, so a user who was removed or has accepted since the last sync
    // leaves no trace.
    s.currentUser = nullptr;
    s.pending.clear();
    for (const auto& u : listOf(h, "users")) {
        std::string id = u["uuid"].textOr("");
        auto user = reuse(s.users, id,
                          [&] { return std::make_shared<DXUser>(id, u["userID"].textOr(""), u["name"].textOr("")); });
        userList.push_back(user);
        bool admin = u["administrator"].boolOr(false), remote = u["remoteAccess"].boolOr(false);
        // A user known from before keeps the same access object and has its administrator flag
        // updated in place; a new object is made where there was none.
        if (auto it = s.access.find(id); it != s.access.end()) {
            it->second->setAdministratorInternal(admin);
            access[id] = it->second;
        } else {
            access[id] = std::make_shared<DXHomeAccessControl>(self, user, admin, remote);
        }
        // A user entry without "accepted" counts as accepted.
        if (!u["accepted"].boolOr(true)) s.pending.insert(id);
        if (!owner && user->userID() == s.owner) owner = user;
    }
    // Reached when no listed user has the owner's userID, for example with an empty "users" list.
    // The owner made here goes to the front of the list and gets both rights, so the access lookup
    // after this block finds an entry in either case.
    if (!owner) {
        // A home always has its owner, who administers it.
        owner = std::make_shared<DXUser>(foundation::text::uuidString(), s.owner, "Owner");
        userList.insert(userList.begin(), owner);
        access[owner->uniqueIdentifier()] = std::make_shared<DXHomeAccessControl>(self, owner, true, true);
    }
    // The owner administers the home whatever the record says.
    access[owner->uniqueIdentifier()]->setAdministratorInternal(true);
    // If the viewer is not among the users, `currentUser` keeps the null set above.
    for (const auto& user : userList) {
        if (user->userID() == viewer) s.currentUser = user;
    }
    s.users = std::move(userList);
    s.access = std::move(access);

    std::vector<std::shared_ptr<DXAccessory>> accessoryList;
    // Maps a bridge's identifier to those of its accessories. It is filled during the loop and
    // applied after it, since a bridge may stand later in the record than the accessories that
    // name it.
    std::map<std::string, std::vector<std::string>> bridgedOf;
    for (const auto& a : listOf(h, "accessories")) {
        std::string id = a["uuid"].textOr("");
        std::shared_ptr<DXAccessory> accessory;
        for (const auto& old : s.accessories) {
            if (old->uniqueIdentifier() == id) accessory = old;
        }
        if (!accessory) {
            // An accessory not yet in this home is built from the simulated device named in the
            // record. If that device no longer exists, the entry is logged and skipped, and the
            // rest of the home still loads.
            auto description = sim.description(a["device"].textOr(""));
            if (!description) {
                HomeLog::error("paired accessory " + a["name"].textOr("") + " has no simulated accessory any more");
                continue;
            }
            accessory = DXAccessory::make(*description, id, a["name"].textOr(description->name), world);
        }
        // A record entry without a name leaves the accessory's present name in place.
        accessory->setNameInternal(a["name"].textOr(accessory->name()));
        accessory->setHomeInternal(self);
        auto room = rooms.find(a["room"].textOr(""));
        // An unknown or empty room identifier puts the accessory in the entire-home room, so it is
        // never left without one; this is what happens to it when its room is removed.
        accessory->setRoomInternal(room != rooms.end() ? room->second : s.entireHome);
        if (auto bridge = a["bridge"].textOr(""); !bridge.empty()) bridgedOf[bridge].push_back(id);
        accessoryList.push_back(accessory);
    }
    for (const auto& old : s.accessories) {
        // Accessories that dropped out of the record are detached, but just while they still point
        // at this home. One that another home has taken over in the meantime must keep that home.
        if (std::find(accessoryList.begin(), accessoryList.end(), old) == accessoryList.end() && old->home() == self)
            old->setHomeInternal(nullptr);
    }
    for (const auto& a : accessoryList) {
        // Limited to accessories that have such a list at all. `operator[]` yields an empty list
        // for a bridge nobody names, which clears its old identifiers. If a lamp's entry has
        // "bridge" set to B, B receives a list with the lamp's identifier.
        if (a->uniqueIdentifiersForBridgedAccessories())
            a->setBridgedIdentifiersInternal(bridgedOf[a->uniqueIdentifier()]);
    }
    s.accessories = std::move(accessoryList);

    // Searches the home's accessories through `s`, so it and the next lookup see the new list only
    // because they are used after the assignment above. Both give null for an identifier that no
    // accessory has.
    auto serviceWithId = [&](const std::string& id) -> std::shared_ptr<DXService> {
        for (const auto& a : s.accessories) {
            for (const auto& svc : a->services()) {
                if (svc->uniqueIdentifier() == id) return svc;
            }
        }
        return nullptr;
    };
    auto characteristicWithId = [&](const std::string& id) -> std::shared_ptr<DXCharacteristic> {
        for (const auto& a : s.accessories) {
            for (const auto& svc : a->services()) {
                for (const auto& c : svc->characteristics()) {
                    if (c->uniqueIdentifier() == id) return c;
                }
            }
        }
        return nullptr;
    };

    std::vector<std::shared_ptr<DXServiceGroup>> groupList;
    for (const auto& g : listOf(h, "serviceGroups")) {
        std::string id = g["uuid"].textOr("");
        groupList.push_back(reuse(s.serviceGroups, id, [&] {
            std::vector<std::shared_ptr<DXService>> services;
            // Identifiers are turned into live services while a new group is built; those found on
            // no accessory are passed over.
            for (const auto& sid : listOf(g, "services")) {
                if (auto svc = serviceWithId(sid.textOr(""))) services.push_back(svc);
            }
            return std::make_shared<DXServiceGroup>(id, g["name"].textOr(""), std::move(services));
        }));
    }
    s.serviceGroups = std::move(groupList);

    std::map<std::string, std::shared_ptr<DXActionSet>> sets;
    std::vector<std::shared_ptr<DXActionSet>> setList;
    for (const auto& as : listOf(h, "actionSets")) {
        std::string id = as["uuid"].textOr("");
        auto set =
            reuse(s.actionSets, id, [&] { return std::make_shared<DXActionSet>(id, as["name"].textOr(""), self); });
        // Taken before setActionsInternal replaces the set's actions, so that existing action
        // objects can be found and kept.
        auto oldActions = set->actions();
        std::vector<std::shared_ptr<DXAction>> actions;
        for (const auto& action : listOf(as, "actions")) {
            std::string aid = action["uuid"].textOr("");
            auto it = std::find_if(oldActions.begin(), oldActions.end(),
                                   [&](const auto& o) { return o->uniqueIdentifier() == aid; });
            // A known identifier keeps its action object. An unknown one becomes a new write
            // action if its characteristic exists in this home, and is dropped otherwise, for
            // instance when its accessory was removed.
            if (it != oldActions.end()) {
                actions.push_back(*it);
            } else if (auto c = characteristicWithId(action["characteristic"].textOr(""))) {
                // The record holds data and dates in their JSON forms, so the target value is
                // decoded before the action gets it.
                actions.push_back(std::make_shared<DXCharacteristicWriteAction>(
                    aid, c, HomeJson::decodeSpecial(action["targetValue"])));
            }
        }
        set->setActionsInternal(std::move(actions));
        // Lets the triggers below find their action sets by identifier.
        sets[id] = set;
        setList.push_back(set);
    }
    s.actionSets = std::move(setList);

    std::vector<std::shared_ptr<DXTrigger>> triggerList;
    for (const auto& t : listOf(h, "triggers")) {
        std::string id = t["uuid"].textOr("");
        // The return type is spelled out because the two branches return pointers to different
        // classes, which a lambda could not deduce.
        auto trigger = reuse(s.triggers, id, [&]() -> std::shared_ptr<DXTrigger> {
            // "timer" gives a timer trigger; any other kind, or none, falls through to an event
            // trigger.
            if (t["kind"].textOr("") == "timer") {
                std::optional<DateComponents> recurrence;
                if (t.contains("recurrence")) recurrence = DateComponents::fromValue(t["recurrence"]);
                return std::make_shared<DXTimerTrigger>(id, t["name"].textOr(""),
                                                        foundation::Date{t["fireDate"].numberOr(0)},
                                                        t["timeZone"].textOr(""), recurrence);
            }
            std::vector<std::shared_ptr<DXEvent>> events;
            for (const auto& r : listOf(t, "locationEvents")) events.push_back(std::make_shared<DXLocationEvent>(r));
            std::optional<DXTriggerPredicate> predicate;
            if (t.contains("predicate")) predicate = DXTriggerPredicate::fromValue(t["predicate"]);
            return std::make_shared<DXEventTrigger>(id, t["name"].textOr(""), std::move(events), predicate);
        });
        // From here on new and reused triggers are treated alike, so the enabled flag and the
        // linked sets follow the record. A missing "enabled" means off.
        trigger->setHomeInternal(self);
        trigger->setEnabledInternal(t["enabled"].boolOr(false));
        std::vector<std::shared_ptr<DXActionSet>> linked;
        for (const auto& sid : listOf(t, "actionSets")) {
            // Links to action sets that this record does not contain are dropped.
            if (auto it = sets.find(sid.textOr("")); it != sets.end()) linked.push_back(it->second);
        }
        trigger->setActionSetsInternal(std::move(linked));
        triggerList.push_back(trigger);
    }
    s.triggers = std::move(triggerList);
}

}  // namespace platform::home
