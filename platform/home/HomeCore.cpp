#include "platform/home/HomeCore.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/Folders.h"
#include "platform/foundation/Text.h"
#include "platform/home/AccessorySimulator.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXEventTrigger.h"
#include "platform/home/DXLocationEvent.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXHomeState.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXService.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTimerTrigger.h"
#include "platform/home/DXUser.h"
#include "platform/home/DXZone.h"
#include "platform/home/HomeJson.h"
#include "platform/home/HomeLog.h"

namespace platform::home {
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
namespace fs = std::filesystem;

namespace {

std::weak_ptr<HomeCore>& liveCore() {
    static std::weak_ptr<HomeCore> core;
    return core;
}
fs::path& liveRoot() {
    static fs::path root;
    return root;
}

Value componentsValue(const DateComponents& c) {
    Dictionary d;
    auto put = [&](const char* key, const std::optional<std::int64_t>& v) {
        if (v) d[key] = Value(static_cast<long long>(*v));
    };
    put("year", c.year), put("month", c.month), put("day", c.day);
    put("hour", c.hour), put("minute", c.minute), put("second", c.second);
    return Value(std::move(d));
}

DateComponents componentsFrom(const Value& v) {
    DateComponents c;
    auto get = [&](const char* key) -> std::optional<std::int64_t> {
        return v.contains(key) ? v[key].integer() : std::nullopt;
    };
    c.year = get("year"), c.month = get("month"), c.day = get("day");
    c.hour = get("hour"), c.minute = get("minute"), c.second = get("second");
    return c;
}

Value predicateValue(const DXTriggerPredicate& p) {
    Dictionary d;
    if (p.kind == DXTriggerPredicate::Kind::And || p.kind == DXTriggerPredicate::Kind::Or) {
        d["kind"] = Value(p.kind == DXTriggerPredicate::Kind::And ? "and" : "or");
        Array subs;
        for (const auto& s : p.subpredicates) subs.push_back(predicateValue(s));
        d["subpredicates"] = Value(std::move(subs));
        return Value(std::move(d));
    }
    d["relation"] = Value(p.relation == DXTriggerPredicate::Relation::Before ? "before" : "after");
    d["kind"] = Value(p.kind == DXTriggerPredicate::Kind::SignificantEvent ? "event" : "time");
    d["event"] = Value(p.significantEvent);
    if (p.offset) d["offset"] = componentsValue(*p.offset);
    d["components"] = componentsValue(p.components);
    return Value(std::move(d));
}

DXTriggerPredicate predicateFrom(const Value& v, int depth = 0) {
    DXTriggerPredicate p;
    std::string kind = v["kind"].textOr("");
    if (kind == "and" || kind == "or") {
        p.kind = kind == "and" ? DXTriggerPredicate::Kind::And : DXTriggerPredicate::Kind::Or;
        if (depth < 16) {  // a damaged file cannot nest without end
            for (const auto& s : v["subpredicates"].array() ? *v["subpredicates"].array() : Array{})
                p.subpredicates.push_back(predicateFrom(s, depth + 1));
        }
        return p;
    }
    p.relation = v["relation"].textOr("") == "after" ? DXTriggerPredicate::Relation::After
                                                     : DXTriggerPredicate::Relation::Before;
    p.kind = v["kind"].textOr("") == "time" ? DXTriggerPredicate::Kind::DateComponents
                                            : DXTriggerPredicate::Kind::SignificantEvent;
    p.significantEvent = v["event"].textOr("");
    if (v.contains("offset")) p.offset = componentsFrom(v["offset"]);
    p.components = componentsFrom(v["components"]);
    return p;
}

std::shared_ptr<DXCharacteristic> findCharacteristic(const DXHome::State& s, const std::string& uuid) {
    for (const auto& a : s.accessories) {
        for (const auto& svc : a->services()) {
            for (const auto& c : svc->characteristics()) {
                if (c->uniqueIdentifier() == uuid) return c;
            }
        }
    }
    return nullptr;
}

}  // namespace

std::string HomeCore::derivedIdentifier(const std::string& base, const std::string& salt) {
    // Two FNV-1a hashes of the texts, laid out as a UUID text.
    auto fnv = [](const std::string& text, std::uint64_t seed) {
        std::uint64_t h = seed;
        for (unsigned char c : text) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        return h;
    };
    std::string text = base + "#" + salt;
    std::uint64_t a = fnv(text, 14695981039346656037ULL);
    std::uint64_t b = fnv(text, 1469598103934665603ULL ^ 0x9E3779B97F4A7C15ULL);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

std::shared_ptr<HomeCore> HomeCore::acquire() {
    std::lock_guard lock(AccessorySimulator::mutex());
    fs::path root = foundation::Folders::dataRoot();
    if (auto core = liveCore().lock(); core && liveRoot() == root) return core;
    auto core = std::make_shared<HomeCore>();
    core->file_ = foundation::Folders::library() / "HomeData" / "homes.json";
    core->loadLocked();
    liveCore() = core;
    liveRoot() = root;
    AccessorySimulator::shared().setCore(core);
    return core;
}

void HomeCore::addManagerLocked(const std::weak_ptr<DXHomeManager>& manager) {
    managers_.erase(std::remove_if(managers_.begin(), managers_.end(), [](const auto& w) { return w.expired(); }),
                    managers_.end());
    managers_.push_back(manager);
}

std::vector<std::shared_ptr<DXHomeManager>> HomeCore::managersLocked() {
    std::vector<std::shared_ptr<DXHomeManager>> out;
    for (const auto& w : managers_) {
        if (auto m = w.lock()) out.push_back(m);
    }
    return out;
}

std::shared_ptr<DXHome> HomeCore::addHomeLocked(const std::string& name) {
    auto home = std::make_shared<DXHome>(foundation::text::uuidString(), name, weak_from_this());
    auto& s = home->stateLocked();
    s.entireHome = std::make_shared<DXRoom>(foundation::text::uuidString(), "Default Room");
    s.currentUser = std::make_shared<DXUser>(foundation::text::uuidString(), ownerUserID_, "Owner");
    s.users.push_back(s.currentUser);
    s.access[s.currentUser->uniqueIdentifier()] = std::make_shared<DXHomeAccessControl>(home, s.currentUser, true, true);
    s.primary = homes_.empty();
    homes_.push_back(home);
    saveLocked();
    return home;
}

void HomeCore::removeHomeLocked(const std::shared_ptr<DXHome>& home) {
    homes_.erase(std::remove(homes_.begin(), homes_.end(), home), homes_.end());
    auto& sim = AccessorySimulator::shared();
    for (const auto& a : home->stateLocked().accessories) {
        if (!a->isBridged()) sim.setPairingLocked(a->deviceIdentifier(), AccessorySimulator::Pairing::Unpaired);
        a->setHomeInternal(nullptr);
    }
    home->stateLocked().accessories.clear();
    if (home->stateLocked().primary && !homes_.empty()) homes_.front()->stateLocked().primary = true;
    home->stateLocked().primary = false;
    saveLocked();
}

void HomeCore::setPrimaryLocked(const std::shared_ptr<DXHome>& home) {
    for (const auto& h : homes_) h->stateLocked().primary = (h == home);
    saveLocked();
}

void HomeCore::deviceValueChangedLocked(const std::string& deviceId, std::int64_t iid, const Value& value) {
    for (const auto& home : homes_) {
        for (const auto& accessory : home->stateLocked().accessories) {
            if (accessory->deviceIdentifier() != deviceId) continue;
            auto c = accessory->characteristicWithInstanceId(iid);
            if (!c || !c->isNotificationEnabled()) continue;
            c->setCachedValueInternal(value);
            AccessorySimulator::queue()->async([accessory, c] {
                auto delegate = accessory->delegate();
                auto service = c->service();
                if (delegate && service) delegate->accessoryServiceDidUpdateValueForCharacteristic(accessory, service, c);
            });
        }
    }
}

void HomeCore::deviceServicesChangedLocked(const std::string& deviceId) {
    for (const auto& home : homes_) {
        for (const auto& accessory : home->stateLocked().accessories) {
            if (accessory->deviceIdentifier() != deviceId) continue;
            AccessorySimulator::queue()->async([accessory] {
                if (auto delegate = accessory->delegate()) delegate->accessoryDidUpdateServices(accessory);
            });
        }
    }
}

void HomeCore::removeDeviceLocked(const std::string& deviceId) {
    for (const auto& home : homes_) {
        auto& s = home->stateLocked();
        std::vector<std::string> ids;
        for (const auto& a : s.accessories) {
            if (a->deviceIdentifier() != deviceId) continue;
            ids.push_back(a->uniqueIdentifier());
            if (auto bridged = a->uniqueIdentifiersForBridgedAccessories()) ids.insert(ids.end(), bridged->begin(), bridged->end());
        }
        if (ids.empty()) continue;
        std::vector<std::shared_ptr<DXAccessory>> removed;
        for (auto it = s.accessories.begin(); it != s.accessories.end();) {
            if (std::find(ids.begin(), ids.end(), (*it)->uniqueIdentifier()) != ids.end()) {
                (*it)->setHomeInternal(nullptr);
                removed.push_back(*it);
                it = s.accessories.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& a : removed) {
            AccessorySimulator::queue()->async([home, a] {
                if (auto d = home->delegate()) d->homeDidRemoveAccessory(home, a);
            });
        }
    }
    saveLocked();
}

void HomeCore::endStreamsLocked(const std::string& deviceId, const std::optional<foundation::Error>& error) {
    for (const auto& home : homes_) {
        for (const auto& a : home->stateLocked().accessories) {
            if (a->deviceIdentifier() != deviceId) continue;
            for (const auto& profile : a->cameraProfiles()) profile->streamControl()->streamEndedByAccessory(error);
        }
    }
}

void HomeCore::saveLocked() {
    Array homes;
    for (const auto& home : homes_) {
        const auto& s = home->stateLocked();
        Dictionary h;
        h["uuid"] = Value(home->uniqueIdentifier());
        h["name"] = Value(s.name);
        h["primary"] = Value(s.primary);
        h["entireHome"] = Value(s.entireHome->uniqueIdentifier());
        Array rooms, zones, users, accessories, groups, actionSets, triggers;
        for (const auto& r : s.rooms) rooms.push_back(Value::dictionary({{"uuid", r->uniqueIdentifier()}, {"name", r->name()}}));
        for (const auto& z : s.zones) {
            Array zr;
            for (const auto& r : z->rooms()) zr.push_back(Value(r->uniqueIdentifier()));
            zones.push_back(Value::dictionary({{"uuid", z->uniqueIdentifier()}, {"name", z->name()}, {"rooms", Value(zr)}}));
        }
        for (const auto& u : s.users) {
            auto ac = s.access.at(u->uniqueIdentifier());
            users.push_back(Value::dictionary({{"uuid", u->uniqueIdentifier()},
                                               {"userID", u->userID()},
                                               {"name", u->name()},
                                               {"administrator", ac->isAdministrator()},
                                               {"remoteAccess", ac->isRemoteAccessAllowed()}}));
        }
        h["currentUser"] = Value(s.currentUser->uniqueIdentifier());
        for (const auto& a : s.accessories) {
            std::string bridge;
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
            groups.push_back(Value::dictionary({{"uuid", g->uniqueIdentifier()}, {"name", g->name()}, {"services", Value(svcs)}}));
        }
        for (const auto& as : s.actionSets) {
            Array actions;
            for (const auto& action : as->actions()) {
                auto w = std::dynamic_pointer_cast<DXCharacteristicWriteAction>(action);
                if (!w || !w->characteristic()) continue;
                actions.push_back(Value::dictionary({{"uuid", w->uniqueIdentifier()},
                                                     {"characteristic", w->characteristic()->uniqueIdentifier()},
                                                     {"targetValue", w->targetValue()}}));
            }
            actionSets.push_back(Value::dictionary({{"uuid", as->uniqueIdentifier()}, {"name", as->name()}, {"actions", Value(actions)}}));
        }
        for (const auto& t : s.triggers) {
            Dictionary td;
            td["uuid"] = Value(t->uniqueIdentifier());
            td["name"] = Value(t->name());
            td["enabled"] = Value(t->isEnabled());
            Array sets;
            for (const auto& as : t->actionSets()) sets.push_back(Value(as->uniqueIdentifier()));
            td["actionSets"] = Value(sets);
            if (auto timer = std::dynamic_pointer_cast<DXTimerTrigger>(t)) {
                td["kind"] = Value("timer");
                td["fireDate"] = Value(timer->fireDate().secondsSince1970);
                td["timeZone"] = Value(timer->timeZone());
                if (timer->recurrence()) td["recurrence"] = componentsValue(*timer->recurrence());
            } else if (auto event = std::dynamic_pointer_cast<DXEventTrigger>(t)) {
                td["kind"] = Value("event");
                Array regions;
                for (const auto& e : event->events()) {
                    if (auto loc = std::dynamic_pointer_cast<DXLocationEvent>(e)) regions.push_back(loc->region());
                }
                td["locationEvents"] = Value(regions);
                if (event->predicate()) td["predicate"] = predicateValue(*event->predicate());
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
        homes.push_back(Value(std::move(h)));
    }
    Value doc = Value::dictionary({{"version", 1}, {"ownerUserID", ownerUserID_}, {"homes", Value(homes)}});
    std::string error;
    if (!HomeJson::writeFile(file_, doc, &error)) HomeLog::error("homes.json not saved: " + error);
}

void HomeCore::loadLocked() {
    ownerUserID_ = "owner-" + foundation::text::uuidString() + "@vetrix.local";
    if (!fs::exists(file_)) return;
    std::string error;
    auto doc = HomeJson::readFile(file_, &error);
    if (!doc) {
        HomeLog::error("homes.json refused: " + error);
        return;
    }
    if (const auto* owner = (*doc)["ownerUserID"].text()) ownerUserID_ = *owner;
    auto& sim = AccessorySimulator::shared();
    const auto* homes = (*doc)["homes"].array();
    if (!homes) return;
    for (const auto& h : *homes) {
        std::string uuid = h["uuid"].textOr("");
        if (uuid.empty()) continue;
        auto home = std::make_shared<DXHome>(uuid, h["name"].textOr(""), weak_from_this());
        auto& s = home->stateLocked();
        s.primary = h["primary"].boolOr(false);
        s.entireHome = std::make_shared<DXRoom>(h["entireHome"].textOr(foundation::text::uuidString()), "Default Room");
        std::map<std::string, std::shared_ptr<DXRoom>> rooms;
        rooms[s.entireHome->uniqueIdentifier()] = s.entireHome;
        for (const auto& r : h["rooms"].array() ? *h["rooms"].array() : Array{}) {
            auto room = std::make_shared<DXRoom>(r["uuid"].textOr(""), r["name"].textOr(""));
            rooms[room->uniqueIdentifier()] = room;
            s.rooms.push_back(room);
        }
        for (const auto& z : h["zones"].array() ? *h["zones"].array() : Array{}) {
            auto zone = std::make_shared<DXZone>(z["uuid"].textOr(""), z["name"].textOr(""));
            for (const auto& r : z["rooms"].array() ? *z["rooms"].array() : Array{}) {
                if (auto it = rooms.find(r.textOr("")); it != rooms.end()) zone->addRoomInternal(it->second);
            }
            s.zones.push_back(zone);
        }
        std::string currentUser = h["currentUser"].textOr("");
        for (const auto& u : h["users"].array() ? *h["users"].array() : Array{}) {
            auto user = std::make_shared<DXUser>(u["uuid"].textOr(""), u["userID"].textOr(""), u["name"].textOr(""));
            s.users.push_back(user);
            s.access[user->uniqueIdentifier()] = std::make_shared<DXHomeAccessControl>(
                home, user, u["administrator"].boolOr(false), u["remoteAccess"].boolOr(false));
            if (user->uniqueIdentifier() == currentUser) s.currentUser = user;
        }
        if (!s.currentUser) {
            s.currentUser = std::make_shared<DXUser>(foundation::text::uuidString(), ownerUserID_, "Owner");
            s.users.insert(s.users.begin(), s.currentUser);
            s.access[s.currentUser->uniqueIdentifier()] =
                std::make_shared<DXHomeAccessControl>(home, s.currentUser, true, true);
        }
        std::map<std::string, std::vector<std::string>> bridgedOf;
        for (const auto& a : h["accessories"].array() ? *h["accessories"].array() : Array{}) {
            std::string device = a["device"].textOr("");
            auto description = sim.description(device);
            if (!description) {
                HomeLog::error("paired accessory " + a["name"].textOr("") + " has no simulated accessory any more");
                continue;
            }
            auto accessory = DXAccessory::make(*description, a["uuid"].textOr(""), a["name"].textOr(description->name));
            accessory->setHomeInternal(home);
            auto room = rooms.find(a["room"].textOr(""));
            accessory->setRoomInternal(room != rooms.end() ? room->second : s.entireHome);
            if (auto bridge = a["bridge"].textOr(""); !bridge.empty())
                bridgedOf[bridge].push_back(accessory->uniqueIdentifier());
            s.accessories.push_back(accessory);
        }
        for (const auto& a : s.accessories) {
            if (auto it = bridgedOf.find(a->uniqueIdentifier()); it != bridgedOf.end())
                a->setBridgedIdentifiersInternal(it->second);
        }
        for (const auto& g : h["serviceGroups"].array() ? *h["serviceGroups"].array() : Array{}) {
            std::vector<std::shared_ptr<DXService>> services;
            for (const auto& id : g["services"].array() ? *g["services"].array() : Array{}) {
                for (const auto& a : s.accessories) {
                    for (const auto& svc : a->services()) {
                        if (svc->uniqueIdentifier() == id.textOr("")) services.push_back(svc);
                    }
                }
            }
            s.serviceGroups.push_back(
                std::make_shared<DXServiceGroup>(g["uuid"].textOr(""), g["name"].textOr(""), std::move(services)));
        }
        std::map<std::string, std::shared_ptr<DXActionSet>> sets;
        for (const auto& as : h["actionSets"].array() ? *h["actionSets"].array() : Array{}) {
            auto set = std::make_shared<DXActionSet>(as["uuid"].textOr(""), as["name"].textOr(""), home);
            for (const auto& action : as["actions"].array() ? *as["actions"].array() : Array{}) {
                if (auto c = findCharacteristic(s, action["characteristic"].textOr(""))) {
                    set->addActionInternal(std::make_shared<DXCharacteristicWriteAction>(
                        action["uuid"].textOr(""), c, HomeJson::decodeSpecial(action["targetValue"])));
                }
            }
            sets[set->uniqueIdentifier()] = set;
            s.actionSets.push_back(set);
        }
        for (const auto& t : h["triggers"].array() ? *h["triggers"].array() : Array{}) {
            std::shared_ptr<DXTrigger> trigger;
            if (t["kind"].textOr("") == "timer") {
                std::optional<DateComponents> recurrence;
                if (t.contains("recurrence")) recurrence = componentsFrom(t["recurrence"]);
                trigger = std::make_shared<DXTimerTrigger>(t["uuid"].textOr(""), t["name"].textOr(""),
                                                           foundation::Date{t["fireDate"].numberOr(0)},
                                                           t["timeZone"].textOr(""), recurrence);
            } else {
                std::vector<std::shared_ptr<DXEvent>> events;
                for (const auto& r : t["locationEvents"].array() ? *t["locationEvents"].array() : Array{})
                    events.push_back(std::make_shared<DXLocationEvent>(r));
                std::optional<DXTriggerPredicate> predicate;
                if (t.contains("predicate")) predicate = predicateFrom(t["predicate"]);
                trigger = std::make_shared<DXEventTrigger>(t["uuid"].textOr(""), t["name"].textOr(""),
                                                           std::move(events), predicate);
            }
            trigger->setHomeInternal(home);
            trigger->setEnabledInternal(t["enabled"].boolOr(false));
            for (const auto& id : t["actionSets"].array() ? *t["actionSets"].array() : Array{}) {
                if (auto it = sets.find(id.textOr("")); it != sets.end()) trigger->addActionSetInternal(it->second);
            }
            s.triggers.push_back(trigger);
        }
        homes_.push_back(home);
    }
}

}  // namespace platform::home
