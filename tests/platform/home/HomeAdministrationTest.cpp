// Homes, rooms, zones, users and access, action sets and triggers.
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "platform/home/DXEventTrigger.h"
#include "platform/home/DXHomeAccessControl.h"
#include "platform/home/DXLocationEvent.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTimerTrigger.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;

// Runs home administration through its asynchronous calls and checks the outcome in memory, at the
// delegates and after a reload. A request's completion fills a shared outcome, or the pair built
// by awaitObject, and the test waits for it before reading any state. Delegate reports are waited
// for separately through counters, since a finished request does not prove that they have arrived.
// The persistence tests drop their old pointers and recreate the manager, so their last checks
// read stored data. The final two tests run two managers side by side and compare their separate
// objects for the same home.
class HomeAdministrationTest : public HomeFixture {
protected:
    // Turns a call that delivers an object or an error into a blocking one. T must be written out
    // at the call, because it cannot be deduced from a lambda passed as a std::function. If the
    // wait ends before the callback has run, the pair holds a null object and no error, so a
    // missing error alone does not mean success.
    template <typename T>
    std::pair<std::shared_ptr<T>, std::optional<Error>> awaitObject(
        const std::function<void(std::function<void(std::shared_ptr<T>, std::optional<Error>)>)>& start) {
        // Shared ownership, captured by value in the callback, keeps both the result and the flag
        // alive even if the callback comes after this function has returned.
        auto result = std::make_shared<std::pair<std::shared_ptr<T>, std::optional<Error>>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        start([result, done](std::shared_ptr<T> object, std::optional<Error> e) {
            *result = {object, e};
            // Set after the result is written, so a waiter that sees true also sees the complete
            // pair. Swapping the two steps would let it read a half-written result.
            done->store(true);
        });
        testsupport::waitUntil([&] { return done->load(); }, "completion");
        return *result;
    }
};

TEST_F(HomeAdministrationTest, HomesAddRemoveAndPrimary) {
    auto first = addHome("ZOV Test Home");
    ASSERT_TRUE(first);
    // The first home becomes primary without being asked to, while the second one below does not.
    EXPECT_TRUE(first->isPrimary());
    EXPECT_EQ(manager->primaryHome(), first);
    ASSERT_TRUE(testsupport::waitUntil([&] { return managerDelegate->added.load() == 1; }, "didAddHome"));

    // The name differs from the existing one only in letter case, so the refusal shows that home
    // names are compared without regard to case.
    auto duplicate = awaitObject<DXHome>([&](auto done) { manager->addHomeWithName("zov test HOME", done); });
    EXPECT_FALSE(duplicate.first);
    ASSERT_TRUE(duplicate.second);
    EXPECT_EQ(duplicate.second->code, DXErrorAlreadyExists);

    auto second = addHome("Second");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isPrimary());
    auto made = outcome();
    manager->updatePrimaryHome(second, made->completion(made));
    ASSERT_TRUE(await(made, "primary"));
    // Being primary moves from one home to the other: both flags are checked, because setting the
    // new one must also clear the old.
    EXPECT_TRUE(second->isPrimary());
    EXPECT_FALSE(first->isPrimary());

    // Paired into the home about to be removed, so that the removal has an accessory to unpair.
    auto accessory = pair(second, "Vetrix Lock", "lock");
    auto removed = outcome();
    manager->removeHome(second, removed->completion(removed));
    ASSERT_TRUE(await(removed, "remove home"));
    EXPECT_FALSE(removed->error);
    ASSERT_EQ(manager->homes().size(), 1u);
    // Removing the primary home hands the role back to the one that remains.
    EXPECT_TRUE(first->isPrimary());
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("lock"));  // its accessories are unpaired with it
    ASSERT_TRUE(testsupport::waitUntil([&] { return managerDelegate->removed.load() == 1; }, "didRemoveHome"));

    auto again = outcome();
    // The test's own pointer keeps the removed home object valid, but the manager no longer lists
    // it, hence the not-found error.
    manager->removeHome(second, again->completion(again));
    ASSERT_TRUE(await(again, "remove again"));
    EXPECT_EQ(again->code(), DXErrorNotFound);
}

TEST_F(HomeAdministrationTest, RoomsZonesAndServiceGroupsReachTheDelegateAndPersist) {
    auto home = addHome("Home");
    auto delegate = std::make_shared<HomeDelegate>();
    // Set before anything is added, so that the room and zone reports reach this delegate's
    // counters.
    home->setDelegate(delegate);
    auto room = awaitObject<DXRoom>([&](auto done) { home->addRoomWithName("Hall", done); }).first;
    ASSERT_TRUE(room);
    auto zone = awaitObject<DXZone>([&](auto done) { home->addZoneWithName("Downstairs", done); }).first;
    ASSERT_TRUE(zone);
    auto o = outcome();
    // The room and the zone are both created in the home first; this call then links two existing
    // objects.
    home->addRoom(room, zone, o->completion(o));
    ASSERT_TRUE(await(o, "room into zone"));
    EXPECT_FALSE(o->error);
    auto bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
    // Index 1 is the bulb's lightbulb service, which the service type check after the reload
    // confirms.
    auto group = awaitObject<DXServiceGroup>([&](auto done) {
                     home->addServiceGroupWithName("Lights", {bulb->services()[1]}, done);
                 }).first;
    ASSERT_TRUE(group);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->rooms.load() == 1 && delegate->zones.load() == 1; },
                                       "room and zone reported"));
    EXPECT_EQ(awaitObject<DXRoom>([&](auto done) { home->addRoomWithName("Hall", done); }).second->code,
              DXErrorAlreadyExists);

    // Releases the test's pointers into the old manager's objects, and the delegate too, so the
    // checks below work on what the new manager loaded.
    home.reset(), room.reset(), zone.reset(), bulb.reset(), group.reset(), delegate.reset();
    recreateManager();
    auto h = manager->homes().at(0);
    ASSERT_EQ(h->zones().size(), 1u);
    ASSERT_EQ(h->zones()[0]->rooms().size(), 1u);
    EXPECT_EQ(h->zones()[0]->rooms()[0]->name(), "Hall");
    // The zone must refer to the same room object that the home lists. An equal but separate room
    // would mean that the link was not restored properly.
    EXPECT_EQ(h->zones()[0]->rooms()[0], h->rooms().at(0));
    ASSERT_EQ(h->serviceGroups().size(), 1u);
    ASSERT_EQ(h->serviceGroups()[0]->services().size(), 1u);
    EXPECT_EQ(h->serviceGroups()[0]->services()[0]->serviceType(), DXServiceTypeLightbulb);
}

TEST_F(HomeAdministrationTest, UsersAndAccessControl) {
    auto home = addHome("Home");
    auto delegate = std::make_shared<HomeDelegate>();
    home->setDelegate(delegate);
    auto owner = home->currentUser();
    ASSERT_TRUE(owner);
    ASSERT_EQ(home->users().size(), 1u);
    auto ownerAccess = home->homeAccessControlForUser(owner);
    ASSERT_TRUE(ownerAccess);
    EXPECT_TRUE(ownerAccess->isAdministrator());
    EXPECT_TRUE(ownerAccess->isRemoteAccessAllowed());

    auto invited = outcome();
    // Adds a user, because no other manage-users action has been chosen yet in this test. The new
    // user follows the owner in the list, at index 1.
    home->manageUsersWithCompletionHandler(invited->completion(invited));
    ASSERT_TRUE(await(invited, "manage users"));
    ASSERT_EQ(home->users().size(), 2u);
    auto guest = home->users()[1];
    auto access = home->homeAccessControlForUser(guest);
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->isAdministrator());

    auto granted = outcome();
    access->updateAdministratorAccess(true, granted->completion(granted));
    ASSERT_TRUE(await(granted, "grant"));
    EXPECT_FALSE(granted->error);
    // The access object obtained before the grant shows the new right itself; it need not be
    // fetched again.
    EXPECT_TRUE(access->isAdministrator());
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->access.load() == 1; }, "access reported"));

    auto own = outcome();
    // Even the owner cannot give up the owner's administrator right: the call fails and the flag
    // stays set.
    ownerAccess->updateAdministratorAccess(false, own->completion(own));
    ASSERT_TRUE(await(own, "owner"));
    EXPECT_EQ(own->code(), DXErrorInsufficientPrivileges);
    EXPECT_TRUE(ownerAccess->isAdministrator());

    // The tester closes the screen without a change, then removes the guest.
    auto& sim = AccessorySimulator::shared();
    // This setting stays in force in the shared simulator until it is replaced, so it is changed
    // again before the removals.
    sim.setManageUsersAction(SimManageUsers::Cancel);
    auto cancelled = outcome();
    home->manageUsersWithCompletionHandler(cancelled->completion(cancelled));
    ASSERT_TRUE(await(cancelled, "cancelled"));
    EXPECT_EQ(cancelled->code(), DXErrorOperationCancelled);
    EXPECT_EQ(home->users().size(), 2u);
    sim.setManageUsersAction(SimManageUsers::RemoveUser);
    // The first pass takes two users down to one. The second finds only the owner, removes nobody
    // and still completes without an error, so the expected count is 1 both times.
    for (std::size_t left : {1u, 1u}) {  // the owner always stays
        auto removed = outcome();
        home->manageUsersWithCompletionHandler(removed->completion(removed));
        ASSERT_TRUE(await(removed, "removed"));
        EXPECT_FALSE(removed->error);
        ASSERT_EQ(home->users().size(), left);
        EXPECT_EQ(home->users()[0], owner);
    }
    // Once the user has gone, the home gives no access object for them, although the test still
    // holds the user.
    EXPECT_FALSE(home->homeAccessControlForUser(guest));
    auto gone = outcome();
    access->updateAdministratorAccess(false, gone->completion(gone));  // held on to from before
    ASSERT_TRUE(await(gone, "removed user"));
    EXPECT_EQ(gone->code(), DXErrorNotFound);
    // A failed update must leave the flag alone, so it keeps the true from the earlier grant.
    EXPECT_TRUE(access->isAdministrator());
}

TEST_F(HomeAdministrationTest, ActionSetsAndTriggersPersist) {
    auto home = addHome("Home");
    auto bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
    auto set = awaitObject<DXActionSet>([&](auto done) { home->addActionSetWithName("Evening", done); }).first;
    ASSERT_TRUE(set);
    auto action = std::make_shared<DXCharacteristicWriteAction>(
        "A1", characteristic(bulb, DXCharacteristicTypeBrightness), Value(30));
    auto added = outcome();
    set->addAction(action, added->completion(added));
    ASSERT_TRUE(await(added, "action"));

    // The same type serves two purposes in this test: here day = 1 is the step between
    // repetitions, while further down hour = 23 is a time of day.
    DateComponents daily;
    daily.day = 1;
    auto timer = std::make_shared<DXTimerTrigger>("T1", "Every evening", platform::foundation::Date{1.7e9},
                                                  "Europe/Berlin", daily);
    auto afterSunset = DXEventTrigger::predicateForEvaluatingTriggerOccurringAfterSignificantEvent(
        DXSignificantEventSunset, std::nullopt);
    EXPECT_EQ(afterSunset.predicateFormat(), "after sunset");
    // Only the hour is set; the missing minute is printed as 00, which gives "before 23:00".
    DateComponents eleven;
    eleven.hour = 23;
    auto beforeEleven = DXEventTrigger::predicateForEvaluatingTriggerOccurringBeforeDateWithComponents(eleven);
    EXPECT_EQ(beforeEleven.predicateFormat(), "before 23:00");
    // Joined conditions nest, and are kept as they were built.
    auto predicate = DXTriggerPredicate::andPredicateWithSubpredicates(
        {afterSunset, DXTriggerPredicate::orPredicateWithSubpredicates(
                          {beforeEleven, DXEventTrigger::predicateForEvaluatingTriggerOccurringBeforeSignificantEvent(
                                             "noon", std::nullopt)})});
    // Every operand of a joined condition gets its own parentheses, so the inner OR appears as one
    // bracketed operand of the AND, and the nesting can be read from the text.
    EXPECT_EQ(predicate.predicateFormat(), "(after sunset) AND ((before 23:00) OR (before noon))");
    auto event = std::make_shared<DXEventTrigger>(
        "E1", "At sunset",
        std::vector<std::shared_ptr<DXEvent>>{std::make_shared<DXLocationEvent>(
            Value::dictionary({{"latitude", 52.5}, {"longitude", 13.4}, {"radius", 100}}))},
        predicate);
    // The casts give both pointers one type, which the braced list needs. The order also matters:
    // the timer is added first and is expected at index 0 after the reload, with the event trigger
    // at index 1.
    for (std::shared_ptr<DXTrigger> t :
         {std::static_pointer_cast<DXTrigger>(timer), std::static_pointer_cast<DXTrigger>(event)}) {
        auto o = outcome();
        home->addTrigger(t, o->completion(o));
        ASSERT_TRUE(await(o, "trigger"));
        EXPECT_FALSE(o->error);
        auto linked = outcome();
        t->addActionSet(set, linked->completion(linked));
        ASSERT_TRUE(await(linked, "action set"));
    }
    auto enabled = outcome();
    // Only the timer is enabled, so the reload must keep the two triggers' states apart: true for
    // the timer, false for the event trigger.
    timer->enable(true, enabled->completion(enabled));
    ASSERT_TRUE(await(enabled, "enable"));

    // Pointers to the old objects are dropped, whereas daily and predicate are plain values and
    // stay behind for comparison with the reloaded triggers.
    home.reset(), bulb.reset(), set.reset(), action.reset(), timer.reset(), event.reset();
    recreateManager();
    auto h = manager->homes().at(0);
    ASSERT_EQ(h->actionSets().size(), 1u);
    auto actions = h->actionSets()[0]->actions();
    ASSERT_EQ(actions.size(), 1u);
    auto write = std::dynamic_pointer_cast<DXCharacteristicWriteAction>(actions[0]);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->targetValue(), Value(30));
    // The action must find its characteristic again after the reload, not just keep the number to
    // write.
    EXPECT_EQ(write->characteristic()->characteristicType(), DXCharacteristicTypeBrightness);
    ASSERT_EQ(h->triggers().size(), 2u);
    auto t = std::dynamic_pointer_cast<DXTimerTrigger>(h->triggers()[0]);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isEnabled());
    EXPECT_EQ(t->timeZone(), "Europe/Berlin");
    EXPECT_EQ(t->recurrence(), daily);
    // As the pointers are equal, the trigger refers to the home's own action set and not to a
    // second copy of it.
    EXPECT_EQ(t->actionSets().at(0), h->actionSets()[0]);
    auto e = std::dynamic_pointer_cast<DXEventTrigger>(h->triggers()[1]);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->isEnabled());
    // Compares the whole nested condition, so flattening or reordering it on the way through
    // storage would show up here.
    EXPECT_EQ(e->predicate(), predicate);
    ASSERT_EQ(e->events().size(), 1u);
}

TEST_F(HomeAdministrationTest, ManagersOfOneProcessShareTheHomes) {
    auto otherDelegate = std::make_shared<ManagerDelegate>();
    auto other = DXHomeManager::make(otherDelegate);
    // The second manager must finish loading before the home is added; otherwise it might find the
    // home in its first load, and the added report would prove nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherDelegate->updates.load() == 1; }, "second manager loaded"));
    auto home = addHome("Shared");
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherDelegate->added.load() == 1; }, "other hears of the home"));
    ASSERT_EQ(other->homes().size(), 1u);
    // The same home, through the other manager's own object (with its own delegate).
    EXPECT_EQ(other->homes()[0]->uniqueIdentifier(), home->uniqueIdentifier());
    EXPECT_NE(other->homes()[0], home);
    EXPECT_EQ(other->homes()[0]->name(), "Shared");
}

// Each manager has its own objects for the same homes, so each component can be a home's or an
// accessory's delegate; every one of them hears of every change.
TEST_F(HomeAdministrationTest, EveryManagerHearsEveryChangeThroughItsOwnObjects) {
    auto home = addHome("Shared");
    auto otherDelegate = std::make_shared<ManagerDelegate>();
    // Made after the home exists, so this manager finds it in its first load instead of through an
    // added report.
    auto other = DXHomeManager::make(otherDelegate);
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherDelegate->updates.load() == 1; }, "second manager loaded"));
    ASSERT_EQ(other->homes().size(), 1u);
    auto otherHome = other->homes()[0];
    auto mine = std::make_shared<HomeDelegate>(), theirs = std::make_shared<HomeDelegate>();
    home->setDelegate(mine);
    otherHome->setDelegate(theirs);
    ASSERT_EQ(home->delegate(), mine);
    ASSERT_EQ(otherHome->delegate(), theirs);

    // Pairing through the first manager reaches both home delegates.
    auto bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
    ASSERT_TRUE(bulb);
    ASSERT_TRUE(testsupport::waitUntil([&] { return mine->added.load() == 1 && theirs->added.load() == 1; },
                                       "both hear of the pairing"));
    ASSERT_EQ(otherHome->accessories().size(), 1u);
    auto otherBulb = otherHome->accessories()[0];
    EXPECT_NE(otherBulb, bulb);
    EXPECT_EQ(otherBulb->uniqueIdentifier(), bulb->uniqueIdentifier());
    // The accessory leads back to the home of its own manager, so the two object trees stay
    // separate.
    EXPECT_EQ(otherBulb->home(), otherHome);

    // A change on the device reaches each manager's accessory delegate.
    auto myAccessoryDelegate = std::make_shared<AccessoryDelegate>(),
         theirAccessoryDelegate = std::make_shared<AccessoryDelegate>();
    bulb->setDelegate(myAccessoryDelegate);
    otherBulb->setDelegate(theirAccessoryDelegate);
    // Notifications are enabled on each manager's own characteristic object before the device
    // changes, as both delegates are expected to hear of it.
    for (const auto& a : {bulb, otherBulb}) {
        auto o = outcome();
        characteristic(a, DXCharacteristicTypeBrightness)->enableNotification(true, o->completion(o));
        ASSERT_TRUE(await(o, "enable"));
        ASSERT_FALSE(o->error);
    }
    // Changes the value at the simulated device, not through a manager, so neither side is the
    // writer and both counters go from 0 to 1.
    AccessorySimulator::shared().changeValue("lightbulb", "Brightness", Value(42));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return myAccessoryDelegate->count.load() == 1 && theirAccessoryDelegate->count.load() == 1; },
        "both hear of the value change"));
    EXPECT_EQ(characteristic(otherBulb, DXCharacteristicTypeBrightness)->value(), Value(42));

    // A write through one manager reaches the other's delegate, not the writer's own.
    auto written = outcome();
    characteristic(bulb, DXCharacteristicTypeBrightness)->writeValue(Value(7), written->completion(written));
    ASSERT_TRUE(await(written, "write"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return theirAccessoryDelegate->count.load() == 2; }, "write reported"));
    // A missing report cannot be waited for. The queue is drained first, so that a stray report to
    // the writer would already have been counted when its counter is checked to be still 1.
    drainFrameworkQueue();
    EXPECT_EQ(myAccessoryDelegate->count.load(), 1);
    EXPECT_EQ(characteristic(otherBulb, DXCharacteristicTypeBrightness)->value(), Value(7));

    // Renames, rooms and removal follow in the other manager's objects.
    auto renamed = outcome();
    bulb->updateName("Desk Lamp", renamed->completion(renamed));
    ASSERT_TRUE(await(renamed, "rename"));
    // Read right after the completion, without a wait: the other manager's object must already
    // carry the new name by then.
    EXPECT_EQ(otherBulb->name(), "Desk Lamp");
    auto room = awaitObject<DXRoom>([&](auto done) { home->addRoomWithName("Study", done); }).first;
    ASSERT_TRUE(room);
    ASSERT_TRUE(testsupport::waitUntil([&] { return mine->rooms.load() == 1 && theirs->rooms.load() == 1; }, "room"));
    ASSERT_EQ(otherHome->rooms().size(), 1u);
    EXPECT_NE(otherHome->rooms()[0], room);
    EXPECT_EQ(otherHome->rooms()[0]->name(), "Study");
    auto removed = outcome();
    home->removeAccessory(bulb, removed->completion(removed));
    ASSERT_TRUE(await(removed, "remove"));
    ASSERT_FALSE(removed->error);
    ASSERT_TRUE(testsupport::waitUntil([&] { return mine->removed.load() == 1 && theirs->removed.load() == 1; },
                                       "both hear of the removal"));
    EXPECT_TRUE(otherHome->accessories().empty());
    // The test still holds the other manager's accessory, so the object outlives the removal, but
    // it must no longer point to a home.
    EXPECT_FALSE(otherBulb->home());
}

}  // namespace
}  // namespace hometest
