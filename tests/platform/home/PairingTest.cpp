// Finding, pairing, renaming and removing accessories; the home kept across managers.
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;

// Takes accessories through discovery, pairing, renaming and removal, and restores a home in a new
// manager. Most tests add a home and then either find an accessory, which gives one still
// unpaired, or pair it, which also puts it in the home. Calls on the framework finish through an
// outcome that the test awaits, while delegate calls are waited for separately. Many checks look
// at both sides, the home's list and the simulator's own record of the pairing, because the two
// can differ.
class PairingTest : public HomeFixture {};

TEST_F(PairingTest, BrowserFindsOnlyUnpairedAccessories) {
    auto home = addHome("Test Home");
    ASSERT_TRUE(home);
    auto browserDelegate = std::make_shared<BrowserDelegate>();
    auto browser = DXAccessoryBrowser::make();
    browser->setDelegate(browserDelegate);
    browser->startSearchingForNewAccessories();
    // Taken before anything is paired, so the later counts follow from it: one fewer once the fan
    // is paired, two fewer once the outlet is as well.
    const std::size_t all = offeredAccessories();
    ASSERT_TRUE(testsupport::waitUntil([&] { return browser->discoveredAccessories().size() == all; }, "all found"));
    drainFrameworkQueue();
    {
        std::lock_guard lock(browserDelegate->m);
        // Equal numbers mean that the delegate was told once for each accessory in the browser's
        // list.
        EXPECT_EQ(browserDelegate->names.size(), all);  // the bridged accessories come with their bridge
    }
    pair(home, "Vetrix Fan", "fan");
    // The browser still searching drops the paired accessory and says so.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return browser->discoveredAccessories().size() == all - 1; }, "fan dropped"));
    drainFrameworkQueue();
    {
        std::lock_guard lock(browserDelegate->m);
        EXPECT_EQ(browserDelegate->removed, std::vector<std::string>{"Vetrix Fan"});
    }
    // The outlet joins no home of this manager, yet it must vanish from the browser as the fan
    // did: being paired at all is what ends the offer.
    AccessorySimulator::shared().pairElsewhere("outlet");
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return browser->discoveredAccessories().size() == all - 2; }, "outlet dropped"));
    // A browser started now has nothing to drop. It shows that a new search leaves out paired
    // accessories from the start.
    auto again = DXAccessoryBrowser::make();
    again->startSearchingForNewAccessories();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return again->discoveredAccessories().size() == all - 2; }, "the others found"));
    for (const auto& a : again->discoveredAccessories()) {
        EXPECT_NE(a->name(), "Vetrix Fan");
        EXPECT_NE(a->name(), "Vetrix Outlet");
    }
}

TEST_F(PairingTest, RightCodePairsAndWrongCodeFails) {
    auto home = addHome("Test Home");
    auto homeDelegate = std::make_shared<HomeDelegate>();
    home->setDelegate(homeDelegate);
    auto accessory = find("Vetrix Lightbulb");
    ASSERT_TRUE(accessory);

    auto wrong = outcome();
    // The same accessory object is used again below with the right code, so a failed attempt must
    // leave it fit for pairing.
    home->addAccessory(accessory, "000-00-000", wrong->completion(wrong));
    ASSERT_TRUE(await(wrong, "wrong code"));
    EXPECT_EQ(wrong->code(), DXErrorAuthenticationFailed);
    EXPECT_EQ(wrong->error->domain, DXErrorDomain);
    EXPECT_TRUE(home->accessories().empty());

    auto right = outcome();
    home->addAccessory(accessory, setupCodeOf("lightbulb"), right->completion(right));
    ASSERT_TRUE(await(right, "right code"));
    EXPECT_FALSE(right->error);
    EXPECT_TRUE(right->onFrameworkQueue);
    ASSERT_EQ(home->accessories().size(), 1u);
    // The home holds the very object that the browser gave out, not a second one for the same
    // device, so references taken before pairing stay valid.
    EXPECT_EQ(home->accessories()[0], accessory);
    EXPECT_EQ(accessory->home(), home);
    // An accessory that has not been assigned anywhere belongs to the room for the entire home.
    EXPECT_EQ(accessory->room(), home->roomForEntireHome());
    EXPECT_TRUE(accessory->isReachable());
    EXPECT_EQ(accessory->manufacturer(), "Norvale Labs");
    EXPECT_EQ(accessory->transportTypes(), static_cast<std::uint64_t>(DXAccessoryTransportTypeIP));
    // The completion and the delegate call are separate, so seeing one does not prove that the
    // other has happened yet.
    ASSERT_TRUE(testsupport::waitUntil([&] { return homeDelegate->added.load() == 1; }, "didAddAccessory"));
    drainFrameworkQueue();
    // Checked at the very end, after a drain, so that a second call to either completion would
    // have been counted.
    EXPECT_EQ(right->calls.load(), 1);
    EXPECT_EQ(wrong->calls.load(), 1);
}

TEST_F(PairingTest, WithoutACodeTheFrameworksOwnSetupScreenTakesIt) {
    auto home = addHome("Test Home");
    auto accessory = find("Vetrix Thermostat");
    ASSERT_TRUE(accessory);
    auto o = outcome();
    // This overload takes no setup code, and the test supplies none anywhere else.
    home->addAccessory(accessory, o->completion(o));
    ASSERT_TRUE(await(o, "pairing without a code"));
    EXPECT_FALSE(o->error);
    EXPECT_EQ(home->accessories().size(), 1u);

    auto twice = outcome();
    // Even the right code does not help here: membership of the home decides, and the error
    // differs from the one for a device paired elsewhere.
    home->addAccessory(accessory, setupCodeOf("thermostat"), twice->completion(twice));
    ASSERT_TRUE(await(twice, "pairing again"));
    EXPECT_EQ(twice->code(), DXErrorAccessoryAlreadyInHome);
}

TEST_F(PairingTest, PairingFailuresCarryTheFrameworksCodes) {
    auto home = addHome("Test Home");
    struct Case {
        const char* name;
        const char* device;
        // Brings about the failure. It is run after the accessory has been found, because a device
        // already paired elsewhere is no longer offered to a browser.
        std::function<void()> arrange;
        std::int64_t code;
        platform::dispatch::Clock::Duration advance;
    };
    auto& sim = AccessorySimulator::shared();
    const Case cases[] = {
        {"paired elsewhere", "outlet", [&] { sim.pairElsewhere("outlet"); }, DXErrorAccessoryPairedElsewhere, 0s},
        {"gone silent", "fan", [&] { sim.setReachable("fan", false); }, DXErrorOperationCancelled,
         AccessorySimulator::kPairingTimeLimit},
        {"scripted error", "lock",
         [&] {
             sim.setScript("lock", SimOperation::Pair, {0s, makeHomeError(DXErrorAccessoryBusy, "busy"), true, 1});
         },
         DXErrorAccessoryBusy, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto accessory = find(AccessorySimulator::shared().description(c.device)->name);
        ASSERT_TRUE(accessory);
        c.arrange();
        auto o = outcome();
        home->addAccessory(accessory, setupCodeOf(c.device), o->completion(o));
        drainFrameworkQueue();
        // The silent device must not fail early. With the queue drained and the clock still, the
        // completion has not run; moving the clock by the pairing time limit then ends the attempt
        // as cancelled. The other rows have an advance of 0 s and skip this.
        if (c.advance > 0s) {
            EXPECT_EQ(o->calls.load(), 0);
            clock.advance(c.advance);
        }
        ASSERT_TRUE(await(o, c.name));
        EXPECT_EQ(o->code(), c.code);
        // The rows share one home, so a pairing that got through by mistake would also show in the
        // rows after it.
        EXPECT_TRUE(home->accessories().empty());
    }
}

TEST_F(PairingTest, BridgeBringsItsBridgedAccessories) {
    auto home = addHome("Test Home");
    auto homeDelegate = std::make_shared<HomeDelegate>();
    home->setDelegate(homeDelegate);
    auto bridge = pair(home, "Vetrix Bridge", "bridge");
    ASSERT_TRUE(bridge);
    // The bridge and its two bridged accessories, all from pairing the bridge alone.
    ASSERT_EQ(home->accessories().size(), 3u);
    EXPECT_FALSE(bridge->isBridged());
    // An optional list: present for a bridge, and absent, not merely empty, for the bridged
    // accessories checked below.
    auto ids = bridge->uniqueIdentifiersForBridgedAccessories();
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 2u);
    for (const auto& a : home->accessories()) {
        if (a == bridge) continue;
        EXPECT_TRUE(a->isBridged());
        EXPECT_FALSE(a->uniqueIdentifiersForBridgedAccessories());
        EXPECT_NE(std::find(ids->begin(), ids->end(), a->uniqueIdentifier()), ids->end());
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return homeDelegate->added.load() == 3; }, "three added"));

    // A bridged accessory leaves only with its bridge.
    std::shared_ptr<DXAccessory> bridged;
    // Keeps the last bridged accessory found; either of the two would serve.
    for (const auto& a : home->accessories())
        if (a->isBridged()) bridged = a;
    auto alone = outcome();
    home->removeAccessory(bridged, alone->completion(alone));
    ASSERT_TRUE(await(alone, "bridged removal"));
    EXPECT_EQ(alone->code(), DXErrorInvalidParameter);
    EXPECT_EQ(home->accessories().size(), 3u);

    // The bridged accessories answer through their bridge.
    AccessorySimulator::shared().setReachable("bridge", false);
    // Only the bridge was made unreachable, but all three accessories in the home must follow it.
    for (const auto& a : home->accessories()) EXPECT_FALSE(a->isReachable()) << a->name();
    // Brought back before the removal, so that the bridge can be reached when it leaves the home.
    AccessorySimulator::shared().setReachable("bridge", true);

    auto removed = outcome();
    home->removeAccessory(bridge, removed->completion(removed));
    ASSERT_TRUE(await(removed, "bridge removal"));
    EXPECT_FALSE(removed->error);
    EXPECT_TRUE(home->accessories().empty());
    // The test still holds this object after the removal. It remains usable, but no longer belongs
    // to a home.
    EXPECT_TRUE(bridged->home() == nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return homeDelegate->removed.load() == 3; }, "three removed"));
}

TEST_F(PairingTest, RenameAndRemove) {
    auto home = addHome("Test Home");
    auto homeDelegate = std::make_shared<HomeDelegate>();
    home->setDelegate(homeDelegate);
    auto accessory = pair(home, "Vetrix Outlet", "outlet");
    ASSERT_TRUE(accessory);

    auto renamed = outcome();
    accessory->updateName("Desk Outlet", renamed->completion(renamed));
    ASSERT_TRUE(await(renamed, "rename"));
    EXPECT_FALSE(renamed->error);
    EXPECT_EQ(accessory->name(), "Desk Outlet");

    auto empty = outcome();
    accessory->updateName("", empty->completion(empty));
    ASSERT_TRUE(await(empty, "rename to nothing"));
    EXPECT_EQ(empty->code(), DXErrorInvalidParameter);
    // A refused rename leaves the earlier name in place.
    EXPECT_EQ(accessory->name(), "Desk Outlet");

    auto identified = outcome();
    accessory->identifyWithCompletionHandler(identified->completion(identified));
    ASSERT_TRUE(await(identified, "identify"));
    EXPECT_FALSE(identified->error);
    // The simulator knows the device by its file stem, which the new name in the home does not
    // touch.
    EXPECT_EQ(AccessorySimulator::shared().identifyCount("outlet"), 1);

    auto removed = outcome();
    home->removeAccessory(accessory, removed->completion(removed));
    ASSERT_TRUE(await(removed, "remove"));
    EXPECT_FALSE(removed->error);
    EXPECT_TRUE(home->accessories().empty());
    EXPECT_FALSE(accessory->home());
    // The device was reachable when it was removed, so its own side of the pairing is gone too.
    // The test of removal while off shows the other case.
    EXPECT_FALSE(AccessorySimulator::shared().isPaired("outlet"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return homeDelegate->removed.load() == 1; }, "didRemoveAccessory"));

    auto twice = outcome();
    home->removeAccessory(accessory, twice->completion(twice));
    ASSERT_TRUE(await(twice, "second removal"));
    EXPECT_EQ(twice->code(), DXErrorAccessoryNotInHome);

    // Offered under its original name: "Desk Outlet" was the name given to it in the home, and the
    // device did not take it over.
    EXPECT_TRUE(find("Vetrix Outlet"));  // offered again
}

TEST_F(PairingTest, AdvertisementInformationGivesTheAdvertisedDeviceIdentifier) {
    auto home = addHome("Test Home");
    auto lock = pair(home, "Vetrix Lock", "lock");
    auto bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
    auto bridge = pair(home, "Vetrix Bridge", "bridge");
    ASSERT_TRUE(lock && bulb && bridge);
    std::shared_ptr<DXAccessory> bridged;
    for (const auto& a : home->accessories())
        if (a->isBridged()) bridged = a;
    // Done after pairing, because a device that does not answer cannot be paired.
    AccessorySimulator::shared().setReachable("lightbulb", false);
    // Missing information has two forms. For a bridged accessory there is neither information nor
    // an error, while an unreachable one gives an error code.
    struct Case {
        const char* what;
        std::shared_ptr<DXAccessory> accessory;
        const char* deviceIdentifier;  // nothing: no information
        std::optional<std::int64_t> code;
    };
    const Case cases[] = {
        {"Bluetooth LE advertisement", lock, "1A:2B:3C:4D:5E:04", std::nullopt},
        {"network service record", bridge, "1A:2B:3C:4D:5E:08", std::nullopt},
        {"bridged: advertises nothing itself", bridged, nullptr, std::nullopt},
        {"unreachable", bulb, nullptr, DXErrorAccessoryNotReachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.accessory);
        struct Result {
            std::atomic<int> calls{0};
            std::shared_ptr<DXAccessoryAdvertisementInformation> information;
            std::optional<Error> error;
        };
        // Shared with the callback, so the result outlives this round of the loop if an assertion
        // ends the test before the answer comes.
        auto result = std::make_shared<Result>();
        c.accessory->queryAdvertisementInformationWithCompletionHandler(
            [result](std::shared_ptr<DXAccessoryAdvertisementInformation> i, std::optional<Error> e) {
                // The counter goes up last. The test waits on that atomic, so once it reads 1,
                // both fields have been written and can be read without a lock.
                result->information = std::move(i);
                result->error = std::move(e);
                ++result->calls;
            });
        ASSERT_TRUE(testsupport::waitUntil([&] { return result->calls.load() == 1; }, "advertisement"));
        EXPECT_EQ(result->error ? std::optional<std::int64_t>(result->error->code) : std::nullopt, c.code);
        if (c.deviceIdentifier) {
            ASSERT_TRUE(result->information);
            EXPECT_EQ(result->information->deviceIdentifier(), c.deviceIdentifier);
        } else {
            EXPECT_FALSE(result->information);
        }
    }
}

TEST_F(PairingTest, HomeIsRestoredByANewManagerOverTheSameDataFolder) {
    std::string accessoryId, roomName = "Kitchen", homeId;
    {
        // The block lets go of the test's references to the first home, accessory and room before
        // the manager is replaced. What is checked afterwards comes from the new manager, and just
        // the identifiers and the room's name are carried over.
        auto home = addHome("Persistent Home");
        homeId = home->uniqueIdentifier();
        auto accessory = pair(home, "Vetrix Lightbulb", "lightbulb");
        ASSERT_TRUE(accessory);
        accessoryId = accessory->uniqueIdentifier();
        auto o = outcome();
        accessory->updateName("Kitchen Light", o->completion(o));
        await(o, "rename");
        std::shared_ptr<DXRoom> room;
        // The room is stored before the flag is raised, so when the wait sees the flag the room is
        // ready to be used for the assignment.
        auto roomDone = std::make_shared<std::atomic<bool>>(false);
        home->addRoomWithName(roomName, [&room, roomDone](std::shared_ptr<DXRoom> r, std::optional<Error>) {
            room = r;
            roomDone->store(true);
        });
        testsupport::waitUntil([&] { return roomDone->load(); }, "room");
        auto assigned = outcome();
        home->assignAccessory(accessory, room, assigned->completion(assigned));
        await(assigned, "assign");
        EXPECT_FALSE(assigned->error);
    }
    recreateManager();
    // Fatal, since the first element is taken next. The same goes for the rooms and accessories
    // below.
    ASSERT_EQ(manager->homes().size(), 1u);
    auto home = manager->homes()[0];
    EXPECT_EQ(home->name(), "Persistent Home");
    EXPECT_EQ(home->uniqueIdentifier(), homeId);
    EXPECT_TRUE(home->isPrimary());
    ASSERT_EQ(home->rooms().size(), 1u);
    EXPECT_EQ(home->rooms()[0]->name(), roomName);
    ASSERT_EQ(home->accessories().size(), 1u);
    auto accessory = home->accessories()[0];
    EXPECT_EQ(accessory->uniqueIdentifier(), accessoryId);
    EXPECT_EQ(accessory->name(), "Kitchen Light");
    // The accessory must point at the room object in the restored home's own list, which shows
    // that the assignment was kept as well as the room.
    EXPECT_EQ(accessory->room(), home->rooms()[0]);
    // No pairing was made with the new manager, so the old one must have carried over. The read
    // below confirms it by going to the device.
    EXPECT_TRUE(accessory->isReachable());

    // ... and it still answers.
    auto power = characteristic(accessory, DXCharacteristicTypePowerState);
    ASSERT_TRUE(power);
    auto o = outcome();
    power->readValueWithCompletionHandler(o->completion(o));
    ASSERT_TRUE(await(o, "read after restart"));
    EXPECT_FALSE(o->error);
    EXPECT_EQ(power->value(), Value(false));
}

// An accessory removed while it is off leaves the home, but keeps its own pairing: it is not
// offered and refuses a new pairing until it is reset to factory settings.
TEST_F(PairingTest, AnAccessoryRemovedWhileOffKeepsItsPairingUntilAFactoryReset) {
    auto home = addHome("Test Home");
    auto accessory = pair(home, "Vetrix Outlet", "outlet");
    ASSERT_TRUE(accessory);
    auto& sim = AccessorySimulator::shared();
    // Unplugged before the removal, so the device cannot be told that it has been removed.
    sim.unplug("outlet");

    auto removed = outcome();
    home->removeAccessory(accessory, removed->completion(removed));
    ASSERT_TRUE(await(removed, "remove"));
    // The message reads the error just when this check fails, and in that case there is one to
    // read.
    EXPECT_FALSE(removed->error) << removed->error->localizedDescription();
    EXPECT_TRUE(home->accessories().empty());
    EXPECT_TRUE(sim.isPaired("outlet")) << "the device kept its side of the pairing";

    // A boot of 0 s needs no move of the clock; draining the queue is enough to let it finish. The
    // outlet is then back on the network, so its absence from the browser comes from the pairing
    // and not from missing power.
    sim.plug("outlet", 0s);
    drainFrameworkQueue();
    auto browser = DXAccessoryBrowser::make();
    browser->startSearchingForNewAccessories();
    drainFrameworkQueue();
    for (const auto& a : browser->discoveredAccessories()) EXPECT_NE(a->name(), "Vetrix Outlet") << "offered again";
    browser->stopSearchingForNewAccessories();

    // The reset clears the device's side of the pairing, which the removal could not reach, and
    // after it the same setup code pairs the outlet again.
    sim.factoryReset("outlet");
    EXPECT_FALSE(sim.isPaired("outlet"));
    EXPECT_TRUE(pair(home, "Vetrix Outlet", "outlet"));
}

// A characteristic says whether the controlling device must be unlocked: the type table marks the
// security targets, a file may mark any other.
TEST_F(PairingTest, SecurityTargetsRequireTheDeviceUnlocked) {
    auto home = addHome("Test Home");
    // For the lock, setting the target needs the unlocked device but reading the current state
    // does not. The lightbulb's power shows that a characteristic that can be set does not need it
    // merely for that.
    const struct {
        const char* id;
        const char* type;
        bool needsUnlock;
    } rows[] = {
        {"lock", DXCharacteristicTypeTargetLockMechanismState, true},
        {"lock", DXCharacteristicTypeCurrentLockMechanismState, false},
        {"lightbulb", DXCharacteristicTypePowerState, false},
        {"door", DXCharacteristicTypeTargetPosition, true},
    };
    auto& sim = AccessorySimulator::shared();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " " + row.type);
        std::shared_ptr<DXAccessory> a;
        // Two rows name the lock. The first pairs it, and the second must take it from the home,
        // because a paired accessory is no longer offered and could not be paired again.
        for (const auto& held : home->accessories())
            if (held->deviceIdentifier() == row.id) a = held;
        if (!a) a = pair(home, sim.description(row.id)->name, row.id);
        ASSERT_TRUE(a);
        auto c = characteristic(a, row.type);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->requiresDeviceUnlock(), row.needsUnlock);
    }
}

}  // namespace
}  // namespace hometest
