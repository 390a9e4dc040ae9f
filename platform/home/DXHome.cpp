/*
 * Keeps the state of one home, answers queries about it and carries out changes to it. Getters
 * copy out of state_ under the framework mutex. Most changes go through edit(), which runs them on
 * the framework queue under the lock, saves on success and reports after the lock is released.
 * Accessories are added and removed through the device world instead, whose callbacks make the
 * change and report it. Several objects can mirror the same home, so the delegates of each mirror
 * are told separately, with that mirror's own objects.
 */
#include "platform/home/DXHome.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Text.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXCharacteristicBatchRequest.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/DXHomeState.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXService.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTrigger.h"
#include "platform/home/DXUser.h"
#include "platform/home/DXZone.h"
#include "platform/home/HomeCore.h"
#include "platform/home/device/DeviceWorld.h"
#include "platform/home/device/SetupPayload.h"

namespace platform::home {
using foundation::Error;
using foundation::Result;

namespace {

// Completions and delegate calls are sent through here because DXCompletion asserts that it runs
// on this queue.
template <typename F>
void post(F&& f) {
    frameworkQueue()->async(std::forward<F>(f));
}

// Reports a refusal that is found before any work is queued. The completion still arrives through
// the queue, as it would for a request that was carried out.
void fail(const DXErrorCompletion& completion, std::int64_t code, const std::string& text) {
    post([completion, code, text] {
        if (completion) completion(makeHomeError(code, text));
    });
}

// The same for completions that also take an object; they get a null one beside the error.
template <typename T>
void failWithObject(const std::function<void(std::shared_ptr<T>, std::optional<Error>)>& completion, std::int64_t code,
                    const std::string& text) {
    post([completion, code, text] {
        if (completion) completion(nullptr, makeHomeError(code, text));
    });
}

}  // namespace

// Once the core is gone, the home falls back to the process-wide device world, so callers get a
// world either way.
std::shared_ptr<DeviceWorld> DXHome::world() const {
    if (auto c = core()) return c->worldPointer();
    return processDeviceWorld();
}

DXHome::DXHome(std::string uniqueIdentifier, std::string name, std::weak_ptr<HomeCore> core, std::string account)
    : uuid_(std::move(uniqueIdentifier)),
      account_(std::move(account)),
      core_(std::move(core)),
      state_(std::make_shared<State>()) {
    state_->name = std::move(name);
}

// Declares a guard named `lock` that holds until the end of the enclosing scope. The mutex has to
// be recursive: edit() holds it while save() takes it again.
#define HOME_LOCKED std::lock_guard lock(frameworkMutex())

std::string DXHome::name() const {
    HOME_LOCKED;
    return state_->name;
}
bool DXHome::isPrimary() const {
    HOME_LOCKED;
    return state_->primary;
}
// This getter and the list getters below return a copy, so a caller can iterate without the lock
// while the home changes. The elements are still the shared objects themselves.
std::vector<std::shared_ptr<DXAccessory>> DXHome::accessories() const {
    HOME_LOCKED;
    return state_->accessories;
}
std::vector<std::shared_ptr<DXRoom>> DXHome::rooms() const {
    HOME_LOCKED;
    return state_->rooms;
}
std::vector<std::shared_ptr<DXZone>> DXHome::zones() const {
    HOME_LOCKED;
    return state_->zones;
}
std::vector<std::shared_ptr<DXServiceGroup>> DXHome::serviceGroups() const {
    HOME_LOCKED;
    return state_->serviceGroups;
}
std::vector<std::shared_ptr<DXActionSet>> DXHome::actionSets() const {
    HOME_LOCKED;
    return state_->actionSets;
}
std::vector<std::shared_ptr<DXTrigger>> DXHome::triggers() const {
    HOME_LOCKED;
    return state_->triggers;
}
std::vector<std::shared_ptr<DXUser>> DXHome::users() const {
    HOME_LOCKED;
    return state_->users;
}
std::shared_ptr<DXUser> DXHome::currentUser() const {
    HOME_LOCKED;
    return state_->currentUser;
}
std::shared_ptr<DXRoom> DXHome::roomForEntireHome() const {
    HOME_LOCKED;
    return state_->entireHome;
}
// The home holds its delegate weakly, so this is null once the delegate has been destroyed as well
// as when none was set.
std::shared_ptr<DXHomeDelegate> DXHome::delegate() const {
    HOME_LOCKED;
    return state_->delegate.lock();
}
void DXHome::setDelegate(std::weak_ptr<DXHomeDelegate> delegate) {
    HOME_LOCKED;
    state_->delegate = std::move(delegate);
}
void DXHome::setPrimaryInternal(bool primary) {
    HOME_LOCKED;
    state_->primary = primary;
}

namespace {
// Reads the state without locking, so the caller must hold the lock. A home with no current user,
// or a current user with no access entry, counts as not administered.
bool administers(const DXHome::State& s) {
    if (!s.currentUser) return false;
    auto it = s.access.find(s.currentUser->uniqueIdentifier());
    return it != s.access.end() && it->second->isAdministrator();
}
}  // namespace

bool DXHome::currentUserIsAdministrator() const {
    HOME_LOCKED;
    return administers(*state_);
}

// Hands the home to the core while the lock is held, so the core sees a state that nobody is
// changing. Without a core this does nothing, and the change lives only in this object.
void DXHome::save() const {
    HOME_LOCKED;
    if (auto core = core_.lock()) core->commitLocked(*this);
}

namespace {
// Finds an object by identifier rather than by pointer, which is how one mirror's object is
// matched to that of another. Gives null when there is none.
template <typename T>
std::shared_ptr<T> withIdentifier(const std::vector<std::shared_ptr<T>>& list, const std::string& id) {
    for (const auto& o : list) {
        if (o->uniqueIdentifier() == id) return o;
    }
    return nullptr;
}
}  // namespace

// Takes the lock itself, so it works both from code that already holds it, as in
// removeAccessory(), and from a delegate task that does not.
std::shared_ptr<DXAccessory> DXHome::accessoryLocked(const std::string& uniqueIdentifier) const {
    HOME_LOCKED;
    return withIdentifier(state_->accessories, uniqueIdentifier);
}

// Gathers the mirrors of this home under the lock, then posts one task for each, so that delegate
// code does not run under that lock. `call` receives the mirror's own home object and must look up
// any other object in it.
void DXHome::tellEveryDelegate(std::function<void(DXHomeDelegate&, const std::shared_ptr<DXHome>&)> call) {
    std::vector<std::shared_ptr<DXHome>> mirrors;
    {
        HOME_LOCKED;
        if (auto core = core_.lock()) mirrors = core->mirrorsLocked(uuid_);
        // With no core, or a core that lists no mirrors, this object's delegate is still told.
        if (mirrors.empty()) mirrors.push_back(shared_from_this());
    }
    for (const auto& home : mirrors) {
        post([home, call] {
            // The delegate is looked up when the task runs, so one that was replaced or destroyed
            // after posting is not called.
            if (auto d = home->delegate()) call(*d, home);
        });
    }
}

// Makes the link in both directions: the accessory learns its home and the home lists it. It does
// not save; the caller does that once everything is added.
void DXHome::addAccessoryInternal(const std::shared_ptr<DXAccessory>& accessory) {
    HOME_LOCKED;
    accessory->setHomeInternal(shared_from_this());
    // Only an accessory without a room is put in the room for the entire home; one that has a room
    // keeps it.
    if (!accessory->room()) accessory->setRoomInternal(state_->entireHome);
    state_->accessories.push_back(accessory);
}

// The list of added accessories is dropped here, as this form of completion takes only an error.
void DXHome::addAccessory(const std::shared_ptr<DXAccessory>& accessory, const std::string& password,
                          DXErrorCompletion completionHandler) {
    addAccessoryWithCode(accessory, password, [completionHandler](auto, std::optional<Error> error) {
        if (completionHandler) completionHandler(error);
    });
}

// Passes on the absence of a code as std::nullopt, which is distinct from an empty code.
void DXHome::addAccessory(const std::shared_ptr<DXAccessory>& accessory, DXErrorCompletion completionHandler) {
    addAccessoryWithCode(accessory, std::nullopt, [completionHandler](auto, std::optional<Error> error) {
        if (completionHandler) completionHandler(error);
    });
}

// Finds the device that the payload's setup ID names, makes a new accessory object for it and then
// joins the common adding path with the code from the payload. The caller learns of the new object
// only through the completion.
void DXHome::addAccessoryWithSetupPayload(
    const std::string& setupPayloadURL,
    std::function<void(std::vector<std::shared_ptr<DXAccessory>>, std::optional<Error>)> completionHandler) {
    auto failWith = [completionHandler](std::int64_t code, std::string text) {
        post([completionHandler, code, text] {
            if (completionHandler) completionHandler({}, makeHomeError(code, text));
        });
    };
    auto payload = SetupPayload::decode(setupPayloadURL);
    // An unreadable payload and one of a version other than 0 end with the same error.
    if (!payload || payload->version != 0) return failWith(DXErrorInvalidParameter, "The setup payload cannot be read.");
    auto world = this->world();
    auto& sim = *world;
    auto device = sim.discoverableWithSetupID(payload->setupID);
    if (!device) return failWith(DXErrorNotFound, "No accessory with that setup payload was found.");
    auto description = sim.description(*device);
    auto accessory = DXAccessory::make(*description, foundation::text::uuidString(), description->name, world);
    addAccessoryWithCode(accessory, payload->setupCodeText(), std::move(completionHandler));
}

// The common path for adding: cheap refusals first, then pairing. `onPaired` changes the home once
// the device has accepted, and the last callback reports the result.
void DXHome::addAccessoryWithCode(
    const std::shared_ptr<DXAccessory>& accessory, const std::optional<std::string>& code,
    std::function<void(std::vector<std::shared_ptr<DXAccessory>>, std::optional<Error>)> completionHandler) {
    // Refers to completionHandler by reference, which is fine as it is used only before this
    // function returns; the posted task takes its own copy. It hides the function of the same name
    // above, whose completion type differs.
    auto fail = [&completionHandler](std::int64_t c, std::string text) {
        post([completionHandler, c, text] {
            if (completionHandler) completionHandler({}, makeHomeError(c, text));
        });
    };
    if (!accessory) return fail(DXErrorNilParameter, "No accessory was given.");
    if (accessory->home()) return fail(DXErrorAccessoryAlreadyInHome, "The accessory is already in a home.");
    if (accessory->isBridged()) return fail(DXErrorInvalidParameter, "A bridged accessory is added with its bridge.");
    auto self = shared_from_this();
    // Shared by the two callbacks below: the first fills it, the second reports from it.
    auto added = std::make_shared<std::vector<std::shared_ptr<DXAccessory>>>();
    auto onPaired = [self, accessory, added] {
        // Runs with the lock held, once the accessory has accepted the pairing.
        auto& sim = accessory->world();
        // The accessory itself goes first, so it comes before its bridged ones in the list the
        // completion gets.
        self->addAccessoryInternal(accessory);
        added->push_back(accessory);
        auto description = sim.description(accessory->deviceIdentifier());
        std::vector<std::string> bridgedIds;
        if (description) {
            for (const auto& b : description->bridged) {
                // Each bridged device gets an object of its own with a fresh identifier. A bridge
                // with two bridged devices thus gives three entries in `added` and two in
                // `bridgedIds`.
                auto bridged = DXAccessory::make(b, foundation::text::uuidString(), b.name, accessory->worldPointer());
                self->addAccessoryInternal(bridged);
                bridgedIds.push_back(bridged->uniqueIdentifier());
                added->push_back(bridged);
            }
        }
        // Set before save(), so that the core is handed a bridge that already knows its bridged
        // accessories.
        accessory->setBridgedIdentifiersInternal(bridgedIds);
        self->save();
    };
    accessory->world().pair(accessory->deviceIdentifier(), code, onPaired,
                       [self, added, completionHandler](std::optional<Error> error) {
                           // The caller hears first, and the delegates follow in tasks posted
                           // afterwards. On an error the list is empty and no delegate is told.
                           if (completionHandler)
                               completionHandler(error ? std::vector<std::shared_ptr<DXAccessory>>{} : *added, error);
                           if (error) return;
                           // One round of delegate calls for each accessory: three accessories in
                           // a home with two mirrors make six posted tasks.
                           for (const auto& a : *added) {
                               // Each manager hears of its own object for the accessory.
                               self->tellEveryDelegate(
                                   [id = a->uniqueIdentifier()](DXHomeDelegate& d, const std::shared_ptr<DXHome>& h) {
                                       // Skips a mirror that has no such accessory by the time the
                                       // task runs, for example because it has been removed again.
                                       if (auto mine = h->accessoryLocked(id)) d.homeDidAddAccessory(h, mine);
                                   });
                           }
                       });
}

// Refuses what can be refused at once, then lets the device world run the removal and report it.
// Removing a bridge takes its bridged accessories along.
void DXHome::removeAccessory(const std::shared_ptr<DXAccessory>& accessory, DXErrorCompletion completionHandler) {
    if (!accessory) return fail(completionHandler, DXErrorNilParameter, "No accessory was given.");
    // Compares home objects and not identifiers, so an accessory that belongs to another mirror of
    // the same home is refused.
    if (accessory->home().get() != this)
        return fail(completionHandler, DXErrorAccessoryNotInHome, "The accessory is not in this home.");
    if (accessory->isBridged())
        return fail(completionHandler, DXErrorInvalidParameter, "A bridged accessory is removed with its bridge.");
    if (!currentUserIsAdministrator())
        return fail(completionHandler, DXErrorInsufficientPrivileges, "Only an administrator of the home may do that.");
    auto self = shared_from_this();
    // Each manager's object for the home, with its objects for the accessories that leave.
    using Removed = std::vector<std::pair<std::shared_ptr<DXHome>, std::shared_ptr<DXAccessory>>>;
    auto removed = std::make_shared<Removed>();
    accessory->world().perform(
        // A device that does not answer is removed all the same: the controller drops its side
        // of the pairing, while the device keeps its own.
        accessory->deviceIdentifier(), SimOperation::Remove, SimNeeds::Nothing,
        [self, accessory, removed]() -> Result<void> {
            auto& s = self->stateLocked();
            // Checked again because the accessory may have left between the call and this step.
            // The later of two overlapping removals ends here with an error and tells no delegate.
            if (std::find(s.accessories.begin(), s.accessories.end(), accessory) == s.accessories.end())
                return makeHomeError(DXErrorAccessoryNotInHome, "The accessory is not in this home.");
            // The identifiers of everything that leaves: the accessory alone, or for a bridge with
            // two bridged accessories three of them.
            std::vector<std::string> ids{accessory->uniqueIdentifier()};
            if (auto bridged = accessory->uniqueIdentifiersForBridgedAccessories())
                ids.insert(ids.end(), bridged->begin(), bridged->end());
            // The mirrors' objects are collected before save() hands the change to the core, as
            // each delegate is later given the accessory object its own manager knows.
            if (auto core = self->core()) {
                for (const auto& mirror : core->mirrorsLocked(self->uniqueIdentifier())) {
                    // This home's accessories are recorded by the loop below; taking them here too
                    // would tell its delegate twice.
                    if (mirror == self) continue;
                    for (const auto& id : ids) {
                        if (auto a = mirror->accessoryLocked(id)) removed->emplace_back(mirror, a);
                    }
                }
            }
            // Erasing invalidates the iterator, so the loop goes on from the one erase() returns
            // and advances by itself only when nothing was erased.
            for (auto it = s.accessories.begin(); it != s.accessories.end();) {
                if (std::find(ids.begin(), ids.end(), (*it)->uniqueIdentifier()) != ids.end()) {
                    (*it)->setHomeInternal(nullptr);
                    // Recorded before the erase, since `*it` cannot be read after it. The list
                    // also keeps the accessory alive until its delegate has been told.
                    removed->emplace_back(self, *it);
                    it = s.accessories.erase(it);
                } else {
                    ++it;
                }
            }
            if (!accessory->isBridged()) {
                // Only the accessory's own device is unpaired, once, however many bridged
                // accessories leave with it.
                const auto& device = accessory->deviceIdentifier();
                if (accessory->world().answersLocked(device)) accessory->world().unpairLocked(device);
                else accessory->world().forgetSilentlyLocked(device);
            }
            self->save();
            return {};
        },
        [self, removed, completionHandler](std::optional<Error> error) {
            // The completion runs before the delegate tasks are posted, so the caller hears of the
            // removal first.
            if (completionHandler) completionHandler(error);
            if (error) return;
            for (const auto& [home, a] : *removed) {
                // The init captures copy both pointers, so the task still owns its objects after
                // `removed` is gone.
                post([home = home, a = a] {
                    if (auto d = home->delegate()) d->homeDidRemoveAccessory(home, a);
                });
            }
        });
}

// The way most changes are made. `change` runs on the framework queue with the lock held and
// returns an error to refuse. Nothing is rolled back on an error, so a change has to make all its
// checks before it touches the state.
void DXHome::edit(std::function<Result<void>(State&)> change, std::function<void(std::optional<Error>)> done,
                  std::function<void(DXHomeDelegate&, const std::shared_ptr<DXHome>&)> notify) {
    // Keeps the home alive until the task has run, even if the caller lets go of it right away.
    auto self = shared_from_this();
    post([self, change = std::move(change), done = std::move(done), notify = std::move(notify)] {
        std::optional<Error> error;
        {
            HOME_LOCKED;
            // `changed` stays in scope in the else branch, where its error is taken out.
            if (auto changed = change(*self->state_); changed) {
                self->save();
            } else {
                error = changed.error();
            }
        }
        // Runs after the lock is released, so a handler does not keep other threads waiting. An
        // empty DXErrorCompletion still tests true once wrapped in `done`, but calling it does
        // nothing.
        if (done) done(error);
        // Delegates are told only of changes that were made and saved, and after the completion.
        if (!error && notify) self->tellEveryDelegate(notify);
    });
}

namespace {
// A completion that receives an object of the home and an error, fed from `*slot`.
template <typename T>
std::function<void(std::optional<Error>)> withObject(
    const std::function<void(std::shared_ptr<T>, std::optional<Error>)>& completion,
    const std::shared_ptr<std::shared_ptr<T>>& slot) {
    // Takes a pointer to the slot because the object does not exist yet when this is built;
    // `change` fills the slot before the completion reads it. On an error the completion gets
    // null, whatever the slot holds.
    return [completion, slot](std::optional<Error> error) {
        if (completion) completion(error ? nullptr : *slot, error);
    };
}
}  // namespace

void DXHome::assignAccessory(const std::shared_ptr<DXAccessory>& accessory, const std::shared_ptr<DXRoom>& room,
                             DXErrorCompletion completionHandler) {
    std::weak_ptr<DXHome> weak = weak_from_this();
    edit(
        [weak, accessory, room](State& s) -> Result<void> {
            // The room for the entire home is accepted by a test of its own, so it need not be in
            // the list of rooms.
            bool known = room == s.entireHome || std::find(s.rooms.begin(), s.rooms.end(), room) != s.rooms.end();
            // edit() keeps the home alive during the change, so weak.lock() is not null here and
            // an accessory without a home is refused.
            if (!accessory || accessory->home() != weak.lock())
                return makeHomeError(DXErrorAccessoryNotInHome, "The accessory is not in this home.");
            // Null is tested separately, because `known` would be true for a null room if the home
            // had no room for the entire home.
            if (!room || !known) return makeHomeError(DXErrorNotFound, "The room is not in this home.");
            accessory->setRoomInternal(room);
            return {};
        },
        completionHandler);
}

void DXHome::updateName(const std::string& name, DXErrorCompletion completionHandler) {
    // The name is checked inside the change, so a refusal takes the same way back as a success.
    // Only an empty name is refused.
    edit(
        [name](State& s) -> Result<void> {
            if (name.empty()) return makeHomeError(DXErrorInvalidParameter, "The name is empty.");
            s.name = name;
            return {};
        },
        completionHandler);
}

// An empty name is refused before anything is queued, while a duplicate can be judged only against
// the state at the time of the change. If two requests for the same name are queued, the second
// gets DXErrorAlreadyExists.
void DXHome::addRoomWithName(const std::string& name,
                             std::function<void(std::shared_ptr<DXRoom>, std::optional<Error>)> completion) {
    if (name.empty()) return failWithObject(completion, DXErrorInvalidParameter, "The name is empty.");
    // The slot that carries the new room from the change to the completion and to the delegate
    // calls.
    auto room = std::make_shared<std::shared_ptr<DXRoom>>();
    edit(
        [name, room](State& s) -> Result<void> {
            if (std::any_of(s.rooms.begin(), s.rooms.end(), [&](const auto& r) { return r->name() == name; }))
                return makeHomeError(DXErrorAlreadyExists, "A room of that name exists.");
            *room = std::make_shared<DXRoom>(foundation::text::uuidString(), name);
            s.rooms.push_back(*room);
            return {};
        },
        withObject(completion, room),
        [room](DXHomeDelegate& d, const std::shared_ptr<DXHome>& h) {
            // Each manager's delegate gets its own object for the room.
            if (auto mine = withIdentifier(h->rooms(), (*room)->uniqueIdentifier())) d.homeDidAddRoom(h, mine);
        });
}

// The room is matched by object, so another mirror's object for the same room is reported as not
// found.
void DXHome::removeRoom(const std::shared_ptr<DXRoom>& room, DXErrorCompletion completionHandler) {
    edit(
        [room](State& s) -> Result<void> {
            auto it = std::find(s.rooms.begin(), s.rooms.end(), room);
            if (it == s.rooms.end()) return makeHomeError(DXErrorNotFound, "The room is not in this home.");
            s.rooms.erase(it);
            // Accessories in the removed room move to the room for the entire home, so none is
            // left pointing at a room the home no longer lists. The comparison uses the captured
            // pointer, as `it` is invalid after the erase.
            for (const auto& a : s.accessories) {
                if (a->room() == room) a->setRoomInternal(s.entireHome);
            }
            return {};
        },
        completionHandler);
}

// Follows addRoomWithName(). Names are compared only with other zones, so a zone may have the name
// of a room.
void DXHome::addZoneWithName(const std::string& name,
                             std::function<void(std::shared_ptr<DXZone>, std::optional<Error>)> completion) {
    if (name.empty()) return failWithObject(completion, DXErrorInvalidParameter, "The name is empty.");
    auto zone = std::make_shared<std::shared_ptr<DXZone>>();
    edit(
        [name, zone](State& s) -> Result<void> {
            if (std::any_of(s.zones.begin(), s.zones.end(), [&](const auto& z) { return z->name() == name; }))
                return makeHomeError(DXErrorAlreadyExists, "A zone of that name exists.");
            *zone = std::make_shared<DXZone>(foundation::text::uuidString(), name);
            s.zones.push_back(*zone);
            return {};
        },
        withObject(completion, zone),
        [zone](DXHomeDelegate& d, const std::shared_ptr<DXHome>& h) {
            // Looked up in the mirror's own list; a mirror without a zone of that identifier is
            // not told.
            if (auto mine = withIdentifier(h->zones(), (*zone)->uniqueIdentifier())) d.homeDidAddZone(h, mine);
        });
}

void DXHome::addRoom(const std::shared_ptr<DXRoom>& room, const std::shared_ptr<DXZone>& zone,
                     DXErrorCompletion completionHandler) {
    edit(
        [room, zone](State& s) -> Result<void> {
            // Both have to be this home's own objects. A null room or zone is normally caught here
            // too, since it is not in the lists, and `zone` is not used before that.
            if (std::find(s.rooms.begin(), s.rooms.end(), room) == s.rooms.end() ||
                std::find(s.zones.begin(), s.zones.end(), zone) == s.zones.end())
                return makeHomeError(DXErrorNotFound, "The room or the zone is not in this home.");
            // Only the given zone is checked, so a room can belong to several zones.
            auto rooms = zone->rooms();
            if (std::find(rooms.begin(), rooms.end(), room) != rooms.end())
                return makeHomeError(DXErrorAlreadyExists, "The room is in the zone already.");
            zone->addRoomInternal(room);
            return {};
        },
        completionHandler);
}

// Unlike rooms, zones and action sets, a group is not compared with the existing ones by name, so
// two groups may share a name and are told apart by identifier.
void DXHome::addServiceGroupWithName(
    const std::string& name, const std::vector<std::shared_ptr<DXService>>& services,
    std::function<void(std::shared_ptr<DXServiceGroup>, std::optional<Error>)> completion) {
    if (name.empty()) return failWithObject(completion, DXErrorInvalidParameter, "The name is empty.");
    auto group = std::make_shared<std::shared_ptr<DXServiceGroup>>();
    edit(
        [name, services, group](State& s) -> Result<void> {
            *group = std::make_shared<DXServiceGroup>(foundation::text::uuidString(), name, services);
            s.serviceGroups.push_back(*group);
            return {};
        },
        withObject(completion, group));
}

void DXHome::addActionSetWithName(const std::string& name,
                                  std::function<void(std::shared_ptr<DXActionSet>, std::optional<Error>)> completion) {
    if (name.empty()) return failWithObject(completion, DXErrorInvalidParameter, "The name is empty.");
    auto set = std::make_shared<std::shared_ptr<DXActionSet>>();
    // The action set is given a weak pointer to the home, because the home owns the set and a
    // strong one back could keep both alive for good.
    std::weak_ptr<DXHome> weak = weak_from_this();
    edit(
        [name, set, weak](State& s) -> Result<void> {
            if (std::any_of(s.actionSets.begin(), s.actionSets.end(), [&](const auto& a) { return a->name() == name; }))
                return makeHomeError(DXErrorAlreadyExists, "An action set of that name exists.");
            *set = std::make_shared<DXActionSet>(foundation::text::uuidString(), name, weak);
            s.actionSets.push_back(*set);
            return {};
        },
        withObject(completion, set));
}

void DXHome::removeActionSet(const std::shared_ptr<DXActionSet>& actionSet, DXErrorCompletion completionHandler) {
    edit(
        [actionSet](State& s) -> Result<void> {
            auto it = std::find(s.actionSets.begin(), s.actionSets.end(), actionSet);
            if (it == s.actionSets.end()) return makeHomeError(DXErrorNotFound, "The action set is not in this home.");
            // Drops only the home's reference; the object lives on while a caller holds it.
            s.actionSets.erase(it);
            return {};
        },
        completionHandler);
}

// The caller makes the trigger, and the home adopts it here. Null is refused at once, as the
// change below would dereference it.
void DXHome::addTrigger(const std::shared_ptr<DXTrigger>& trigger, DXErrorCompletion completionHandler) {
    if (!trigger) return fail(completionHandler, DXErrorNilParameter, "No trigger was given.");
    std::weak_ptr<DXHome> weak = weak_from_this();
    edit(
        [trigger, weak](State& s) -> Result<void> {
            if (std::find(s.triggers.begin(), s.triggers.end(), trigger) != s.triggers.end())
                return makeHomeError(DXErrorAlreadyExists, "The trigger is in this home already.");
            // Set only after the duplicate test, so a refused trigger is left untouched.
            trigger->setHomeInternal(weak);
            s.triggers.push_back(trigger);
            return {};
        },
        completionHandler);
}

// Matches by object, so a null or unknown trigger is reported as not found.
void DXHome::removeTrigger(const std::shared_ptr<DXTrigger>& trigger, DXErrorCompletion completionHandler) {
    edit(
        [trigger](State& s) -> Result<void> {
            auto it = std::find(s.triggers.begin(), s.triggers.end(), trigger);
            if (it == s.triggers.end()) return makeHomeError(DXErrorNotFound, "The trigger is not in this home.");
            s.triggers.erase(it);
            return {};
        },
        completionHandler);
}

// Looks up by identifier, so another object for the same user finds the same entry. Null for a
// null user or one without access to this home.
std::shared_ptr<DXHomeAccessControl> DXHome::homeAccessControlForUser(const std::shared_ptr<DXUser>& user) const {
    HOME_LOCKED;
    if (!user) return nullptr;
    auto it = state_->access.find(user->uniqueIdentifier());
    return it == state_->access.end() ? nullptr : it->second;
}

// Carries out what the device world says the tester does on the user management screen: invite a
// user, remove one or cancel. The choice is read when the change runs, not when this is called.
void DXHome::manageUsersWithCompletionHandler(DXErrorCompletion completionHandler) {
    std::weak_ptr<DXHome> weak = weak_from_this();
    auto invitee = std::make_shared<std::string>();  // an account invited, told once the home is saved
    edit(
        [weak, invitee](State& s) -> Result<void> {
            // Checked under the same lock as the change, so the rights cannot be altered in
            // between.
            if (!administers(s))
                return makeHomeError(DXErrorInsufficientPrivileges, "Only an administrator of the home may do that.");
            auto home = weak.lock();
            auto core = home ? home->core() : nullptr;
            switch ((home ? home->world() : processDeviceWorld())->manageUsersAction()) {
                case SimManageUsers::InviteUser: {
                    std::vector<std::string> members;
                    for (const auto& u : s.users) members.push_back(u->userID());
                    // The inviting account is the home's own, or the owner's when the home has
                    // none. Without a core the account stays empty, which leads to the guest
                    // below.
                    std::string account = core ? core->inviteeLocked(home->account_.empty() ? s.owner : home->account_,
                                                                     members)
                                               : std::string();
                    std::shared_ptr<DXUser> user;
                    if (account.empty()) {
                        // Nobody else signed in: an anonymous guest, who accepts at once.
                        std::string id = "guest-" + foundation::text::uuidString() + "@vetrix.local";
                        // The number is the count of users before the guest is added, so a home
                        // with only its owner gets "Guest 1" and the next one is "Guest 2".
                        user = std::make_shared<DXUser>(foundation::text::uuidString(), id,
                                                        "Guest " + std::to_string(s.users.size()));
                    } else {
                        user = std::make_shared<DXUser>(foundation::text::uuidString(), account, account);
                        // An invited account is marked as pending, which the guest above is not.
                        s.pending.insert(user->uniqueIdentifier());
                        *invitee = account;
                    }
                    s.users.push_back(user);
                    // Stored under the identifier that administers() and
                    // homeAccessControlForUser() look up, so the entry has to be made together
                    // with the user.
                    s.access[user->uniqueIdentifier()] = std::make_shared<DXHomeAccessControl>(weak, user, false, true);
                    return {};
                }
                case SimManageUsers::RemoveUser: {
                    // The tester removes the newest user other than the viewer and the owner, if any.
                    auto it = std::find_if(s.users.rbegin(), s.users.rend(), [&](const auto& u) {
                        // Searching from the back finds the newest user, as new ones are appended.
                        return u != s.currentUser && u->userID() != s.owner;
                    });
                    if (it != s.users.rend()) {
                        // The access entry and the pending mark go first, because they need the
                        // identifier read through `it`, which the erase invalidates.
                        s.access.erase((*it)->uniqueIdentifier());
                        s.pending.erase((*it)->uniqueIdentifier());
                        // erase() needs a forward iterator, and base() points one past the
                        // element. With three users and `it` on the last, it.base() is position 3,
                        // the end, while next(it).base() is position 2, the user meant.
                        s.users.erase(std::next(it).base());
                    }
                    // Finding nobody to remove is a success as well, and the unchanged home is
                    // saved.
                    return {};
                }
                case SimManageUsers::Cancel:
                    // Returned as an error, so edit() saves nothing.
                    return makeHomeError(DXErrorOperationCancelled, "The tester closed the screen without a change.");
            }
            return {};
        },
        [weak, invitee, completionHandler](std::optional<Error> error) {
            if (completionHandler) completionHandler(error);
            auto home = weak.lock();
            auto core = home ? home->core() : nullptr;
            // Announced only after the home is saved and the caller has been told. The name is
            // empty after a removal or for a guest, and then there is nobody to announce to.
            if (!error && core && !invitee->empty()) core->announceInvitation(*invitee);
        });
}

// Starts all requests at once and gathers the answers at the index of each request, whatever order
// they come in. The last answer calls the handlers. A null request is ignored, and as it has no
// handlers nobody is told.
void DXHome::performBatchCharacteristicRequest(const std::shared_ptr<DXCharacteristicBatchRequest>& request) {
    if (!request) return;
    struct Batch {
        std::shared_ptr<DXCharacteristicBatchRequest> request;
        std::vector<DXCharacteristicResponse> responses;
        std::size_t left = 0;
    };
    auto batch = std::make_shared<Batch>();
    batch->request = request;
    batch->responses.resize(request->requests().size());
    // Set to the full count before the first request starts, so an early answer cannot bring it to
    // zero while others are still to be issued.
    batch->left = request->requests().size();
    auto finish = [batch] {
        // Called once, with all the responses, just before the completion, and not after each
        // answer.
        if (batch->request->progressHandler) batch->request->progressHandler(batch->responses);
        // Failures are summed up in a single error, such as "2 of 5 requests failed."; the
        // individual errors are in the responses.
        std::size_t failed = std::count_if(batch->responses.begin(), batch->responses.end(),
                                           [](const auto& r) { return r.error.has_value(); });
        std::optional<Error> error;
        if (failed > 0)
            error = makeHomeError(
                DXErrorCommunicationFailure,
                std::to_string(failed) + " of " + std::to_string(batch->responses.size()) + " requests failed.");
        if (batch->request->completionHandler) batch->request->completionHandler(error);
    };
    // An empty batch has no answer that could finish it, so it is finished here, with an empty
    // list and no error.
    if (batch->left == 0) return post(finish);
    for (std::size_t i = 0; i < request->requests().size(); ++i) {
        const auto& r = request->requests()[i];
        batch->responses[i].request = r;
        // Owns all it needs, including the characteristic, since it outlives this loop. Whether it
        // is a read is settled by the missing value.
        auto answered = [batch, i, finish, c = r.characteristic, isRead = !r.value](std::optional<Error> error) {
            batch->responses[i].error = error;
            // A read's completion carries no value, but the cached value is updated before it
            // runs, so the result is taken from there.
            if (isRead && !error && c) batch->responses[i].value = c->value();
            if (--batch->left == 0) finish();  // completions run one at a time on the framework's queue
        };
        if (!r.characteristic) {
            // Posted rather than called directly, so the countdown stays on the framework queue
            // here too, and the other requests still go ahead.
            post([answered] { answered(makeHomeError(DXErrorNilParameter, "No characteristic was given.")); });
        } else if (r.value) {
            r.characteristic->writeValue(*r.value, answered);
        } else {
            r.characteristic->readValueWithCompletionHandler(answered);
        }
    }
}

}  // namespace platform::home
