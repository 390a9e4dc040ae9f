/*
 * Keeps the homes as dictionary records in records_ and makes the objects of each living manager
 * follow them. A typical change edits the records, syncs the managers from them, queues delegate
 * calls for what appeared or went, and ends in saveLocked. A core either loads and writes
 * homes.json itself, or is joined to a host: then it sends its edits over link_ and takes the
 * host's records in through hostRecordsLocked. Methods named Locked work on this shared state
 * without locking, so the framework mutex must already be held, as acquire does around loadLocked.
 */
#include "platform/home/HomeCore.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/Folders.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UbiquityAccount.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCameraProfile.h"
#include "platform/home/DXCameraStreamControl.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXHomeManager.h"
#include "platform/home/DXHomeState.h"
#include "platform/home/DXService.h"
#include "platform/home/HomeJson.h"
#include "platform/home/HomeLog.h"
#include "platform/home/device/DeviceWorld.h"

namespace platform::home {
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
namespace fs = std::filesystem;

namespace {

// Held weakly, so the shared core lasts only while something else owns it; after that acquire
// builds a new one and reads the homes again.
std::weak_ptr<HomeCore>& liveCore() {
    static std::weak_ptr<HomeCore> core;
    return core;
}
fs::path& liveRoot() {
    static fs::path root;
    return root;
}

}  // namespace

// The same base and salt give the same identifier on every run, so nothing needs to be stored to
// find it again. The "#" keeps the two parts apart: "ab" with "c" hashes "ab#c", while "a" with
// "bc" hashes "a#bc".
std::string HomeCore::derivedIdentifier(const std::string& base, const std::string& salt) {
    // Two FNV-1a hashes of the texts, laid out as a UUID text.
    auto fnv = [](const std::string& text, std::uint64_t seed) {
        std::uint64_t h = seed;
        // Read as unsigned char, since a plain char may be signed and a byte above 127 would then
        // be sign-extended and flip the upper bits of the hash too.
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
    // The first three groups come from a and the last two from b: a = 0x0123456789ABCDEF prints as
    // 01234567-89AB-CDEF, then the top 16 bits of b and its low 48. That is 36 characters and the
    // terminator, which fit in buf.
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

std::shared_ptr<HomeCore> HomeCore::acquire() {
    std::lock_guard lock(frameworkMutex());
    fs::path root = foundation::Folders::dataRoot();
    // A living core is reused only while the data root is the one it was made for; after a change
    // of root a new core is built from the other folder.
    if (auto core = liveCore().lock(); core && liveRoot() == root) return core;
    auto core = std::make_shared<HomeCore>();
    core->world_ = processDeviceWorld();
    core->file_ = foundation::Folders::library() / "HomeData" / "homes.json";
    // Has to follow make_shared: loading creates DXHome objects with weak_from_this, which is
    // empty until a shared_ptr owns the core. It also settles ownerUserID_, which the next two
    // lines use.
    core->loadLocked();
    core->accounts_.push_back(core->ownerUserID_);
    foundation::UbiquityAccount::setAccount(core->ownerUserID_);
    liveCore() = core;
    liveRoot() = root;
    core->world_->setController(core);
    return core;
}

// Builds a core without reading a file: its records start empty and arrive through
// hostRecordsLocked. With live set it also takes the place of the shared core, so later calls of
// acquire under the same data root return it.
std::shared_ptr<HomeCore> HomeCore::makeJoined(std::shared_ptr<DeviceWorld> world, std::weak_ptr<HomeStoreLink> link,
                                               const std::string& account, bool live) {
    std::lock_guard lock(frameworkMutex());
    auto core = std::make_shared<HomeCore>();
    core->world_ = std::move(world);
    core->joined_ = true;
    core->link_ = std::move(link);
    core->ownerUserID_ = account;
    core->accounts_.push_back(account);
    if (live) {
        liveCore() = core;
        liveRoot() = foundation::Folders::dataRoot();
    }
    core->world_->setController(core);
    return core;
}

void HomeCore::setRecordsObserverLocked(std::function<void(const std::vector<Value>&)> observer) {
    recordsObserver_ = std::move(observer);
}

// Empties the objects that managers still hold for a home, so that code keeping such a DXHome or
// one of its accessories sees it detached. It finds them through the managers, so it must run
// before the sync that takes the home out of their lists.
void HomeCore::dropHomeObjectsLocked(const std::string& homeId) {
    for (const auto& home : mirrorsLocked(homeId)) {
        auto& s = home->stateLocked();
        for (const auto& a : s.accessories) a->setHomeInternal(nullptr);
        s.accessories.clear();
        s.primary = false;
    }
}

// Passes a record through a temporary DXHome and back, which leaves only what the home objects can
// hold. The reader belongs to no manager, so no delegate hears of it.
Value HomeCore::readThroughHomeLocked(const Value& record) {
    auto reader = std::make_shared<DXHome>(record["uuid"].textOr(""), record["name"].textOr(""), weak_from_this());
    reader->syncFromLocked(record);
    return reader->toValueLocked();
}

// Replaces all records of a joined core with the host's. The pending invitations are noted first,
// because afterwards only the difference tells which ones are new.
void HomeCore::hostRecordsLocked(std::vector<Value> records) {
    std::vector<std::pair<std::string, std::string>> invitedBefore;  // (home, invitee)
    for (const auto& i : pendingInvitationsLocked({})) invitedBefore.emplace_back(i.homeId, i.to);
    for (const auto& old : records_) {
        std::string id = old["uuid"].textOr("");
        bool kept = std::any_of(records.begin(), records.end(), [&](const Value& r) { return r["uuid"].textOr("") == id; });
        if (!kept) dropHomeObjectsLocked(id);
    }
    records_ = records;
    // The same list becomes the baseline that saveLocked compares with, so records just received
    // are not sent back to the host as edits made here.
    hostRecords_ = std::move(records);
    // Taken after records_ is replaced but before the sync: the managers' objects still show the
    // old accessories here, which is what the later comparison needs.
    const auto seen = accessoriesSeenLocked();
    syncAndAnnounceLocked(nullptr);
    announceAddedAccessoriesLocked(seen);
    std::vector<std::string> invited;
    for (const auto& i : pendingInvitationsLocked({})) {
        if (std::find(invitedBefore.begin(), invitedBefore.end(), std::make_pair(i.homeId, i.to)) != invitedBefore.end())
            continue;
        // Only accounts known to this core are told, and each once: two new invitations for the
        // same account from two homes give one announcement.
        if (std::find(accounts_.begin(), accounts_.end(), i.to) == accounts_.end()) continue;
        if (std::find(invited.begin(), invited.end(), i.to) == invited.end()) invited.push_back(i.to);
    }
    for (const auto& account : invited) announceInvitation(account);
}

// Applies edits to the records, removals first, then additions and replacements. It ends in a
// save, which in a core that is not joined also passes the new records to the observer.
void HomeCore::applyEditsLocked(const std::vector<Value>& changed, const std::vector<std::string>& removed) {
    for (const auto& id : removed) {
        if (!recordLocked(id)) continue;
        const bool wasPrimary = (*recordLocked(id))["primary"].boolOr(false);
        dropHomeObjectsLocked(id);
        records_.erase(std::remove_if(records_.begin(), records_.end(),
                                      [&](const Value& r) { return r["uuid"].textOr("") == id; }),
                       records_.end());
        // Keeps one home primary while there are any: if the primary of A, B and C is A and it
        // goes, B, now first, takes the mark.
        if (wasPrimary && !records_.empty()) (*records_.front().dictionary())["primary"] = Value(true);
    }
    for (const auto& edit : changed) {
        std::string id = edit["uuid"].textOr("");
        if (id.empty() || !edit.dictionary()) continue;
        Value record = edit;
        // A record without an owner is given this core's owner account, as loadLocked does,
        // because visibleTo compares the owner with the account asking.
        if (!record["owner"].text()) (*record.dictionary())["owner"] = Value(ownerUserID_);
        Value read = readThroughHomeLocked(record);
        if (Value* kept = recordLocked(id)) {
            *kept = std::move(read);
        } else {
            records_.push_back(std::move(read));
        }
    }
    const auto seen = accessoriesSeenLocked();
    syncAndAnnounceLocked(nullptr);
    announceAddedAccessoriesLocked(seen);
    saveLocked();
}

// Notes the accessory identifiers of each home object before a sync. The shared pointers keep
// those homes alive, so announceAddedAccessoriesLocked can compare the same objects afterwards.
std::vector<HomeCore::AccessoriesSeen> HomeCore::accessoriesSeenLocked() {
    std::vector<AccessoriesSeen> out;
    for (const auto& m : managersLocked()) {
        for (const auto& home : m->homesLocked()) {
            AccessoriesSeen seen{home, {}};
            for (const auto& a : home->stateLocked().accessories) seen.accessories.push_back(a->uniqueIdentifier());
            out.push_back(std::move(seen));
        }
    }
    return out;
}

void HomeCore::announceAddedAccessoriesLocked(const std::vector<AccessoriesSeen>& before) {
    for (const auto& [home, known] : before) {
        // A home whose record is gone is passed over. Homes that the sync has just created are not
        // in before, so their accessories are not announced one by one; syncAndAnnounceLocked
        // reports such a home as a whole.
        if (!recordLocked(home->uniqueIdentifier())) continue;
        for (const auto& a : home->stateLocked().accessories) {
            if (std::find(known.begin(), known.end(), a->uniqueIdentifier()) != known.end()) continue;
            frameworkQueue()->async([home = home, a] {
                if (auto d = home->delegate()) d->homeDidAddAccessory(home, a);
            });
        }
    }
}

// Adds a device that appeared behind a bridge to each home that has the bridge. A joined core
// leaves this alone, and a device the world cannot describe is ignored.
void HomeCore::deviceBridgedAccessoryAddedLocked(const std::string& bridgeId, const std::string& deviceId) {
    if (joined_) return;
    const auto description = world_->description(deviceId);
    if (!description) return;
    const auto seen = accessoriesSeenLocked();
    bool changed = false;
    for (auto& record : records_) {
        auto* accessories = record.dictionary() ? (*record.dictionary())["accessories"].array() : nullptr;
        if (!accessories) continue;
        // Copied out as text because the push_back below may move the array's elements. The entry
        // must have no bridge of its own, so an accessory that is itself bridged is not taken for
        // the bridge.
        std::string bridge;
        for (const auto& a : *accessories)
            if (a["device"].textOr("") == bridgeId && a["bridge"].textOr("").empty()) bridge = a["uuid"].textOr("");
        if (bridge.empty()) continue;
        accessories->push_back(Value::dictionary({{"uuid", foundation::text::uuidString()},
                                                  {"device", deviceId},
                                                  {"name", description->name},
                                                  {"room", record["entireHome"].textOr("")},
                                                  {"bridge", bridge}}));
        changed = true;
    }
    if (!changed) return;
    syncAndAnnounceLocked(nullptr);
    announceAddedAccessoriesLocked(seen);
    saveLocked();
}

// Managers are held weakly, and adding one is the moment when expired entries are cleared out. The
// first sync fills the new manager without announcing the homes it finds.
void HomeCore::addManagerLocked(const std::shared_ptr<DXHomeManager>& manager) {
    managers_.erase(std::remove_if(managers_.begin(), managers_.end(), [](const auto& w) { return w.expired(); }),
                    managers_.end());
    managers_.push_back(manager);
    manager->syncLocked(records_, nullptr);
}

// Returns owning pointers, so no manager in the list can be destroyed while a caller works through
// it.
std::vector<std::shared_ptr<DXHomeManager>> HomeCore::managersLocked() {
    std::vector<std::shared_ptr<DXHomeManager>> out;
    for (const auto& w : managers_) {
        if (auto m = w.lock()) out.push_back(m);
    }
    return out;
}

// The pointer leads into records_, so adding or erasing a record can make it invalid. Callers use
// it at once or look the record up again.
Value* HomeCore::recordLocked(const std::string& homeId) {
    for (auto& r : records_) {
        if (r["uuid"].textOr("") == homeId) return &r;
    }
    return nullptr;
}

bool HomeCore::hasHomeLocked(const std::string& homeId) const {
    return std::any_of(records_.begin(), records_.end(),
                       [&](const Value& r) { return r["uuid"].textOr("") == homeId; });
}

std::vector<std::string> HomeCore::homeNamesLocked(const std::string& account) const {
    std::vector<std::string> names;
    for (const auto& r : records_) {
        if (visibleTo(r, account)) names.push_back(r["name"].textOr(""));
    }
    return names;
}

// The owner sees a home, and so does a user in its list who has accepted. A user entry without
// "accepted" counts as accepted; only an explicit false makes it a pending invitation, and
// pendingInvitationsLocked reads it the same way.
bool HomeCore::visibleTo(const Value& record, const std::string& account) {
    if (record["owner"].textOr("") == account) return true;
    const auto* users = record["users"].array();
    if (!users) return false;
    return std::any_of(users->begin(), users->end(), [&](const Value& u) {
        return u["userID"].textOr("") == account && u["accepted"].boolOr(true);
    });
}

// Moves the account to the end, so accounts_ holds no account twice and runs from the longest ago
// to the latest sign-in. inviteeLocked depends on that order.
void HomeCore::signedInLocked(const std::string& account) {
    accounts_.erase(std::remove(accounts_.begin(), accounts_.end(), account), accounts_.end());
    accounts_.push_back(account);
}

// Picks the latest signed-in account that is neither the inviter nor a member. With accounts A, B,
// C, inviter C and member B, the search from the end skips C and B and returns A; if no account is
// left the result is empty.
std::string HomeCore::inviteeLocked(const std::string& inviter, const std::vector<std::string>& members) const {
    for (auto it = accounts_.rbegin(); it != accounts_.rend(); ++it) {
        if (*it != inviter && std::find(members.begin(), members.end(), *it) == members.end()) return *it;
    }
    return {};
}

// Tells only the managers of the invited account. The calls go through the framework queue, and
// each holds its manager, which therefore lives until its delegate has been asked.
void HomeCore::announceInvitation(const std::string& account) {
    std::vector<std::shared_ptr<DXHomeManager>> managers;
    {
        std::lock_guard lock(frameworkMutex());
        for (const auto& m : managersLocked()) {
            if (m->account() == account) managers.push_back(m);
        }
    }
    for (const auto& m : managers) {
        frameworkQueue()->async([m] {
            if (auto d = m->delegate()) d->homeManagerDidUpdateStateForIncomingInvitations(m, 1);
        });
    }
}

// An empty account asks for the pending invitations of everyone, which is how hostRecordsLocked
// compares before and after.
std::vector<HomeCore::Invitation> HomeCore::pendingInvitationsLocked(const std::string& account) const {
    std::vector<Invitation> out;
    for (const auto& r : records_) {
        const auto* users = r["users"].array();
        if (!users) continue;
        for (const auto& u : *users) {
            if (u["accepted"].boolOr(true)) continue;
            if (!account.empty() && u["userID"].textOr("") != account) continue;
            out.push_back({r["uuid"].textOr(""), r["name"].textOr(""), r["owner"].textOr(""), u["userID"].textOr("")});
        }
    }
    return out;
}

// Accepts the first pending invitation of the account, in record order, and returns false if there
// is none. Others stay pending until the next call.
bool HomeCore::acceptInvitationLocked(const std::string& account) {
    for (auto& r : records_) {
        auto* users = r.dictionary() ? (*r.dictionary())["users"].array() : nullptr;
        if (!users) continue;
        for (auto& u : *users) {
            if (u["userID"].textOr("") != account || u["accepted"].boolOr(true)) continue;
            (*u.dictionary())["accepted"] = Value(true);
            syncAndAnnounceLocked(nullptr);
            saveLocked();
            return true;
        }
    }
    return false;
}

// Syncs every manager, then compares its list of homes with the one from before and queues a call
// for each home added or removed. Homes are compared by object, not by identifier: a manager has
// to keep the same DXHome across a sync, or a kept home would be reported as both added and
// removed.
void HomeCore::syncAndAnnounceLocked(const DXHome* except) {
    using Seen = std::vector<std::pair<std::shared_ptr<DXHomeManager>, std::vector<std::shared_ptr<DXHome>>>>;
    Seen before;
    for (const auto& m : managersLocked()) before.emplace_back(m, m->homesLocked());
    syncManagersLocked(except);
    for (const auto& [manager, old] : before) {
        auto now = manager->homesLocked();
        auto has = [](const std::vector<std::shared_ptr<DXHome>>& list, const std::shared_ptr<DXHome>& h) {
            return std::find(list.begin(), list.end(), h) != list.end();
        };
        for (const auto& h : now) {
            if (has(old, h)) continue;
            frameworkQueue()->async([m = manager, h] {
                if (auto d = m->delegate()) d->homeManagerDidAddHome(m, h);
            });
        }
        for (const auto& h : old) {
            if (has(now, h)) continue;
            frameworkQueue()->async([m = manager, h] {
                if (auto d = m->delegate()) d->homeManagerDidRemoveHome(m, h);
            });
        }
    }
}

// Creates the record by way of a DXHome. The first home becomes primary because records_ is still
// empty at that point. Managers are synced without an announcement.
std::string HomeCore::addHomeLocked(const std::string& name, const std::string& owner) {
    std::string uuid = foundation::text::uuidString();
    // A new home has its default room and its owner, who administers it.
    auto fresh = std::make_shared<DXHome>(uuid, name, weak_from_this());
    fresh->syncFromLocked(Value::dictionary({{"uuid", uuid},
                                             {"name", name},
                                             {"owner", owner},
                                             {"primary", records_.empty()},
                                             {"entireHome", foundation::text::uuidString()}}));
    records_.push_back(fresh->toValueLocked());
    syncManagersLocked(nullptr);
    saveLocked();
    return uuid;
}

void HomeCore::removeHomeLocked(const std::string& homeId) {
    const Value* record = recordLocked(homeId);
    if (!record) return;
    auto& world = *world_;
    // Read before the erase below, since record points into records_.
    bool wasPrimary = (*record)["primary"].boolOr(false);
    // The loop runs over a copy of the accessories. Only those paired directly are unpaired; one
    // with a bridge has no pairing of its own here and goes with the record.
    for (const auto& a : (*record)["accessories"].array() ? *(*record)["accessories"].array() : Array{}) {
        if (a["bridge"].textOr("").empty()) world.unpairLocked(a["device"].textOr(""));
    }
    // Every manager's accessories of the home leave it.
    dropHomeObjectsLocked(homeId);
    records_.erase(std::remove_if(records_.begin(), records_.end(),
                                  [&](const Value& r) { return r["uuid"].textOr("") == homeId; }),
                   records_.end());
    if (wasPrimary && !records_.empty()) (*records_.front().dictionary())["primary"] = Value(true);
    syncManagersLocked(nullptr);
    saveLocked();
}

// Rewrites the mark on every record, so the old primary loses it in the same pass. The identifier
// should be that of a kept home, as an unknown one leaves no home primary.
void HomeCore::setPrimaryLocked(const std::string& homeId) {
    for (auto& r : records_) (*r.dictionary())["primary"] = Value(r["uuid"].textOr("") == homeId);
    syncManagersLocked(nullptr);
    saveLocked();
}

// Takes the state of a home object that was just changed as the new record. That object is handed
// on as except, for syncLocked to tell it from the other managers' objects of the same home, which
// have to catch up.
void HomeCore::commitLocked(const DXHome& changed) {
    Value* record = recordLocked(changed.uniqueIdentifier());
    if (!record) return;  // removed meanwhile: nothing to keep
    *record = changed.toValueLocked();
    syncAndAnnounceLocked(&changed);
    saveLocked();
}

void HomeCore::syncManagersLocked(const DXHome* except) {
    for (const auto& m : managersLocked()) m->syncLocked(records_, except);
}

// Each manager has its own DXHome for a home; this gathers them all, skipping managers that do not
// have it.
std::vector<std::shared_ptr<DXHome>> HomeCore::mirrorsLocked(const std::string& homeId) {
    std::vector<std::shared_ptr<DXHome>> out;
    for (const auto& m : managersLocked()) {
        if (auto h = m->homeLocked(homeId)) out.push_back(h);
    }
    return out;
}

// One device can give several results: an accessory object for each manager and for each home that
// has it.
std::vector<std::shared_ptr<DXAccessory>> HomeCore::accessoriesOfDeviceLocked(const std::string& deviceId) {
    std::vector<std::shared_ptr<DXAccessory>> out;
    for (const auto& m : managersLocked()) {
        for (const auto& home : m->homesLocked()) {
            for (const auto& a : home->stateLocked().accessories) {
                if (a->deviceIdentifier() == deviceId) out.push_back(a);
            }
        }
    }
    return out;
}

void HomeCore::deviceValueChangedLocked(const std::string& deviceId, std::int64_t iid, const Value& value,
                                        Delivery delivery) {
    // No writer is given, so no characteristic object is left out.
    valueChangedLocked(deviceId, iid, value, nullptr, delivery);
}

void HomeCore::incomingInvitation(std::int64_t state) {
    std::vector<std::shared_ptr<DXHomeManager>> managers;
    {
        std::lock_guard lock(frameworkMutex());
        managers = managersLocked();
    }
    // The delegates are called directly, after the mutex is released, so they do not run under the
    // lock taken here. Unlike announceInvitation, this reaches the managers of every account.
    for (const auto& m : managers) {
        if (auto d = m->delegate()) d->homeManagerDidUpdateStateForIncomingInvitations(m, state);
    }
}

void HomeCore::valueChangedLocked(const std::string& deviceId, std::int64_t iid, const Value& value,
                                  const DXCharacteristic* writer, Delivery delivery) {
    for (const auto& accessory : accessoriesOfDeviceLocked(deviceId)) {
        auto c = accessory->characteristicWithInstanceId(iid);
        // The characteristic that made the write is left out; the same characteristic in other
        // managers' objects is still updated.
        if (!c || c.get() == writer) continue;
        // For a Subscribed delivery, an object without notifications enabled gets neither the call
        // nor the new cached value.
        if (delivery == Delivery::Subscribed && !c->isNotificationEnabled()) continue;
        // Set before the call is queued, so the delegate finds at least this value in the cache
        // when it runs.
        c->setCachedValueInternal(value);
        frameworkQueue()->async([accessory, c] {
            auto delegate = accessory->delegate();
            auto service = c->service();
            if (delegate && service) delegate->accessoryServiceDidUpdateValueForCharacteristic(accessory, service, c);
        });
    }
}

void HomeCore::deviceServicesChangedLocked(const std::string& deviceId) {
    for (const auto& accessory : accessoriesOfDeviceLocked(deviceId)) {
        frameworkQueue()->async([accessory] {
            if (auto delegate = accessory->delegate()) delegate->accessoryDidUpdateServices(accessory);
        });
    }
}

// Pairs services and numbers by position, so serviceInstances must be in the order of services().
// If the lengths differ, the surplus on either side is left as it is.
void HomeCore::deviceServiceInstancesChangedLocked(const std::string& deviceId,
                                                   const std::vector<std::int64_t>& serviceInstances) {
    // The framework reads the database again: its objects take the numbers announced now.
    for (const auto& accessory : accessoriesOfDeviceLocked(deviceId)) {
        const auto services = accessory->services();
        for (std::size_t i = 0; i < services.size() && i < serviceInstances.size(); ++i)
            services[i]->setInstanceIDInternal(serviceInstances[i]);
    }
}

// Removes a device from every home that has it, after it was unpaired elsewhere. Unlike
// removeHomeLocked it does not unpair anything in the device world.
void HomeCore::deviceRemovedByAnotherControllerLocked(const std::string& deviceId) {
    bool changed = false;
    for (auto& record : records_) {
        auto* accessories = record.dictionary() ? (*record.dictionary())["accessories"].array() : nullptr;
        if (!accessories) continue;
        // The device's accessory and, for a bridge, the accessories it bridges.
        std::vector<std::string> ids;
        for (const auto& a : *accessories) {
            if (a["device"].textOr("") == deviceId) ids.push_back(a["uuid"].textOr(""));
        }
        if (ids.empty()) continue;
        // ids grows during this pass. If the device is bridge B and lamp L names B as its bridge,
        // ids goes from B to B, L, and both are announced and erased.
        for (const auto& a : *accessories) {
            if (std::find(ids.begin(), ids.end(), a["bridge"].textOr("")) != ids.end())
                ids.push_back(a["uuid"].textOr(""));
        }
        std::string homeId = record["uuid"].textOr("");
        // Must come before the sync: the accessory objects are looked up in the homes while these
        // still hold them, and the queued calls then keep them alive.
        for (const auto& home : mirrorsLocked(homeId)) {
            for (const auto& id : ids) {
                auto a = home->accessoryLocked(id);
                if (!a) continue;
                frameworkQueue()->async([home, a] {
                    if (auto d = home->delegate()) d->homeDidRemoveAccessory(home, a);
                });
            }
        }
        accessories->erase(
            std::remove_if(
                accessories->begin(), accessories->end(),
                [&](const Value& a) { return std::find(ids.begin(), ids.end(), a["uuid"].textOr("")) != ids.end(); }),
            accessories->end());
        changed = true;
    }
    if (!changed) return;
    syncManagersLocked(nullptr);
    saveLocked();
}

void HomeCore::deviceEndedStreamsLocked(const std::string& deviceId, const std::optional<foundation::Error>& error) {
    for (const auto& a : accessoriesOfDeviceLocked(deviceId)) a->endCameraStreamsInternal(error);
}

// Ends each change to the records. A joined core sends the host only the difference from
// hostRecords_; another core informs the observer and writes the whole list.
void HomeCore::saveLocked() {
    if (joined_) {
        // The host keeps the homes: it hears of what changed here, and tells everyone.
        std::vector<Value> changed;
        std::vector<std::string> removed;
        for (const auto& r : records_) {
            std::string id = r["uuid"].textOr("");
            auto before = std::find_if(hostRecords_.begin(), hostRecords_.end(),
                                       [&](const Value& h) { return h["uuid"].textOr("") == id; });
            // Sent if the host does not have it or has it differently. With A and B at the host,
            // and A changed, B removed and C added here, changed is A, C and removed is B.
            if (before == hostRecords_.end() || !(*before == r)) changed.push_back(r);
        }
        for (const auto& h : hostRecords_) {
            std::string id = h["uuid"].textOr("");
            if (!recordLocked(id)) removed.push_back(id);
        }
        // The baseline moves up to the current records, so the next save sends only what changes
        // after this one.
        hostRecords_ = records_;
        if (changed.empty() && removed.empty()) return;
        if (auto link = link_.lock()) link->sendEditsLocked(std::move(changed), std::move(removed));
        return;
    }
    if (recordsObserver_) recordsObserver_(records_);
    Value doc = Value::dictionary({{"version", 1}, {"ownerUserID", ownerUserID_}, {"homes", Value(Array(records_))}});
    HomeJson::writeInOrder(file_, std::move(doc), "homes.json");
}

void HomeCore::loadLocked() {
    // A fresh owner account is the fallback for a first start or an unreadable file; the one
    // stored in the file replaces it below, so the identity stays the same between runs.
    ownerUserID_ = "owner-" + foundation::text::uuidString() + "@vetrix.local";
    // Comes before the file is looked at, because saves go through writeInOrder and an earlier
    // core's last one should be in the file by then.
    HomeJson::flushWrites();
    if (!fs::exists(file_)) return;
    auto doc = HomeJson::readFile(file_);
    if (!doc) {
        HomeLog::error("homes.json refused: " + doc.error().localizedDescription());
        return;
    }
    if (const auto* owner = (*doc)["ownerUserID"].text()) ownerUserID_ = *owner;
    const auto* homes = (*doc)["homes"].array();
    if (!homes) return;
    for (const auto& h : *homes) {
        std::string uuid = h["uuid"].textOr("");
        // Records without an identifier are skipped, and of two with the same identifier the first
        // is kept, since lookups such as recordLocked go by identifier.
        if (uuid.empty() || hasHomeLocked(uuid)) continue;
        // Read through a home object, so that the record keeps only what the objects can hold
        // (an accessory whose simulated device is gone is dropped with a log line).
        // Homes written before accounts were kept belong to the controller account.
        Value record = h;
        if (!record["owner"].text() && record.dictionary()) (*record.dictionary())["owner"] = Value(ownerUserID_);
        auto reader = std::make_shared<DXHome>(uuid, record["name"].textOr(""), weak_from_this());
        reader->syncFromLocked(record);
        records_.push_back(reader->toValueLocked());
    }
}

}  // namespace platform::home
