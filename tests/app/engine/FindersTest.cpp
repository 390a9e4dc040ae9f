// The finders over homes and accessories made in the simulator: which object each name, type or
// UUID text denotes, and what reaches the system log when nothing does.
#include <functional>

#include "platform/foundation/Text.h"
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "platform/home/DXEventTrigger.h"
#include "platform/home/DXHomeState.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTimerTrigger.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/DXUser.h"
#include "platform/home/DXZone.h"
#include "platform/home/device/DeviceWorld.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/app/engine/EngineHomeSupport.h"

namespace enginetest {
namespace {

using namespace platform::home;
using platform::foundation::Error;
namespace text = platform::foundation::text;

// Pins down how the finders match, by looking up objects in simulated homes and comparing the very
// object returned, then checks which log lines a failed lookup leaves. The tests share a setup of
// two homes whose names end up differing only in case, with a lightbulb and an outlet paired into
// the first. The rules are not uniform: home, room and service names ignore case, while accessory
// names are exact, and UUID texts are exact for homes and accessories but not for services and
// characteristics. For accessory names the engine's pairing record comes first, and an entry there
// settles the answer.
std::string lower(const std::string& s) { return text::lowercase(s); }

class FindersTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        startHomeManager();
        home = addHomeNamed("Test Home");
        ASSERT_TRUE(home);
        // A second home whose name differs only in case: the manager refuses such a name, a
        // rename does not.
        twin = addHomeNamed("Second Home");
        ASSERT_TRUE(twin);
        // completedBy gives an empty optional on success, so ASSERT_FALSE demands that the rename
        // went through. A completion that never comes also fails here, since it is returned as an
        // error.
        ASSERT_FALSE(completedBy([&](auto done) { twin->updateName("TEST HOME", done); }, "rename"));
        bulb = pairAccessory(home, "lightbulb");
        outlet = pairAccessory(home, "outlet");
        ASSERT_TRUE(bulb && outlet);
        // The setup itself leans on one of the finders under test: if exact type matching breaks,
        // every test of this fixture stops here and not just the table row for it.
        light = engine().findServiceWithType(DXServiceTypeLightbulb, bulb);
        brightness = characteristicOf(bulb, DXCharacteristicTypeBrightness);
        ASSERT_TRUE(light && brightness);
        // Comes last so that lines logged while homes were made and accessories paired do not mix
        // with those a test compares.
        log.clear();
    }

    std::shared_ptr<DXHome> home, twin;
    std::shared_ptr<DXAccessory> bulb, outlet;
    std::shared_ptr<DXService> light;
    std::shared_ptr<DXCharacteristic> brightness;
};

TEST_F(FindersTest, EachFinderNamesItsObjectByItsOwnRule) {
    auto& e = engine();
    auto room = madeBy<DXRoom>([&](auto done) { home->addRoomWithName("Kitchen", done); }, "room");
    auto zone = madeBy<DXZone>([&](auto done) { home->addZoneWithName("Upstairs", done); }, "zone");
    // The group is given the light as its member, which the row for a service in a service group
    // looks up.
    auto group = madeBy<DXServiceGroup>([&](auto done) { home->addServiceGroupWithName("Lights", {light}, done); },
                                        "service group");
    auto scene = madeBy<DXActionSet>([&](auto done) { home->addActionSetWithName("Evening", done); }, "action set");
    // An event trigger beside a timer trigger lets the table show that the timer finder also goes
    // by kind: "Motion" is found as a trigger but not as a timer trigger.
    auto motion = std::make_shared<DXEventTrigger>(text::uuidString(), "Motion", std::vector<std::shared_ptr<DXEvent>>{},
                                                   std::nullopt);
    auto morning = std::make_shared<DXTimerTrigger>(text::uuidString(), "Morning",
                                                    platform::foundation::Date{1.8e9}, "UTC", std::nullopt);
    // The triggers are built here and then handed to the home, whereas the home makes the room,
    // zone, group and action set itself. The table expects these same trigger objects back.
    ASSERT_FALSE(completedBy([&](auto done) { home->addTrigger(motion, done); }, "event trigger"));
    ASSERT_FALSE(completedBy([&](auto done) { home->addTrigger(morning, done); }, "timer trigger"));
    // A failed request leaves a null pointer. Without this check the table would take that null as
    // the expected result, and a finder that found nothing would pass.
    ASSERT_TRUE(room && zone && group && scene);
    const auto homes = e.homeManager()->homes();
    const auto owner = home->currentUser();
    ASSERT_TRUE(owner);

    using Found = std::shared_ptr<const void>;
    // Erasing the return types to a pointer to const void lets one table hold homes, services,
    // triggers and users. The comparison is then by address, so another object with the same name
    // does not pass, and nullptr means that nothing may be found.
    struct Case {
        const char* what;
        std::function<Found()> find;
        Found expected;
    };
    const std::string bulbUuid = bulb->uniqueIdentifier();
    // Neighbouring rows often differ in one property only, so a changed rule shows up by itself.
    // The lower-case lightbulb type, for example, finds the light through
    // findServiceWithTypeIgnoringCase and nothing through findServiceWithType.
    const Case cases[] = {
        // Homes: names ignoring case, the first in the manager's order; UUID texts exactly.
        {"home by name in another case: the first of two", [&] { return e.findHomeWithName("test home"); }, home},
        {"home by the second's own spelling: still the first", [&] { return e.findHomeWithName("TEST HOME"); }, home},
        {"home by a name with a diacritic", [&] { return e.findHomeWithName("Test Hómé"); }, nullptr},
        {"home by an absent name", [&] { return e.findHomeWithName(std::nullopt); }, nullptr},
        {"home by UUID", [&] { return e.findHomeWithUUID(home->uniqueIdentifier()); }, home},
        {"home by UUID in lower case", [&] { return e.findHomeWithUUID(lower(home->uniqueIdentifier())); }, nullptr},
        {"home by name and accessory", [&] { return e.findAccessoryWithNameHomeName("Vetrix Outlet", "TEST home"); },
         outlet},
        {"accessory in a home that is not there",
         [&] { return e.findAccessoryWithNameHomeName("Vetrix Outlet", "Nowhere"); }, nullptr},
        // Accessories: UUID texts exactly; names exactly unless the pairing record has them.
        {"accessory by UUID", [&] { return e.findAccessoryWithUUID(bulbUuid, home); }, bulb},
        {"accessory by UUID in lower case", [&] { return e.findAccessoryWithUUID(lower(bulbUuid), home); }, nullptr},
        {"unpaired accessory by its exact name", [&] { return e.findAccessoryWithName("Vetrix Lightbulb", home); },
         bulb},
        {"unpaired accessory by a case-only different name",
         [&] { return e.findAccessoryWithName("VETRIX LIGHTBULB", home); }, nullptr},
        {"accessory by an absent name", [&] { return e.findAccessoryWithName(std::nullopt, home); }, nullptr},
        {"accessory in an absent home", [&] { return e.findAccessoryWithName("Vetrix Outlet", nullptr); }, nullptr},
        // Services and characteristics: types and UUID texts ignoring case.
        {"service by name in another case", [&] { return e.findServiceWithName("LIGHT", bulb); }, light},
        {"service by type ignoring case", [&] { return e.findServiceWithTypeIgnoringCase(lower(DXServiceTypeLightbulb), bulb); },
         light},
        {"service by type exactly", [&] { return e.findServiceWithType(DXServiceTypeLightbulb, bulb); }, light},
        {"service by type exactly, lower case", [&] { return e.findServiceWithType(lower(DXServiceTypeLightbulb), bulb); },
         nullptr},
        {"service by UUID in lower case", [&] { return e.findServiceWithUUID(lower(light->uniqueIdentifier()), bulb); },
         light},
        {"characteristic by type in lower case",
         [&] { return e.findCharacteristicWithType(lower(DXCharacteristicTypeBrightness), light); }, brightness},
        {"characteristic by UUID in lower case",
         [&] { return e.findCharacteristicWithUUID(lower(brightness->uniqueIdentifier()), light); }, brightness},
        {"characteristic by type in a service of the exact type",
         [&] {
             // One call follows two rules: the characteristic type is matched ignoring case, the
             // service type exactly. This row lowers the case of the first and still finds the
             // brightness.
             return e.findCharacteristicWithTypeServiceType(lower(DXCharacteristicTypeBrightness), DXServiceTypeLightbulb,
                                                            bulb);
         },
         brightness},
        {"characteristic in a service type of another case",
         [&] {
             // The same call with the lower case moved to the service type: no service matches, so
             // the characteristic is never reached.
             return e.findCharacteristicWithTypeServiceType(DXCharacteristicTypeBrightness, lower(DXServiceTypeLightbulb),
                                                            bulb);
         },
         nullptr},
        {"characteristic in no service", [&] { return e.findCharacteristicWithType(DXCharacteristicTypeBrightness, nullptr); },
         nullptr},
        // What a home holds: names ignoring case.
        {"room", [&] { return e.findRoomWithName("KITCHEN", home); }, room},
        {"zone", [&] { return e.findZoneWithName("upstairs", home); }, zone},
        {"service group", [&] { return e.findServiceGroupWithName("lights", home); }, group},
        {"service in a service group", [&] { return e.findServiceWithNameInServiceGroup("light", group); }, light},
        {"action set", [&] { return e.findActionSetWithName("EVENING", home); }, scene},
        {"trigger that is no timer", [&] { return e.findTriggerWithName("motion", home); }, motion},
        {"timer trigger by the name of a trigger that is no timer",
         [&] { return e.findTimerTriggerWithName("Motion", home); }, nullptr},
        {"timer trigger", [&] { return e.findTimerTriggerWithName("MORNING", home); }, morning},
        {"user by identifier in another case", [&] { return e.findUserWithName(text::uppercase(owner->userID()), home); },
         owner},
        {"user who is not there", [&] { return e.findUserWithName("nobody@vetrix.local", home); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT lets the remaining rows run after a mismatch, and the trace above names the row
        // that failed.
        EXPECT_EQ(c.find(), c.expected);
    }
}

// A name in the pairing record is turned into its identifier, and only that identifier is then
// looked for. When its accessory has left the home, the finder answers nothing and does not fall
// back to comparing names.
TEST_F(FindersTest, TheRecordedNameDecidesAndItsAnswerIsFinal) {
    // The user's own name for the accessory the engine paired.
    engine().setPairedUniqueID("My Lamp", bulb->uniqueIdentifier());
    // The accessory itself is called "Vetrix Lightbulb", so only the record can lead from "My
    // Lamp" to it.
    EXPECT_EQ(engine().findAccessoryWithName("My Lamp", home), bulb);
    EXPECT_EQ(engine().findAccessoryWithName("MY LAMP", home), nullptr);  // the record's key is exact

    // The recorded accessory is gone; another of that name is in the home.
    engine().setPairedUniqueID("Vetrix Lightbulb", bulb->uniqueIdentifier());
    // The fixture still holds `bulb` after the removal, so its identifier can be compared with
    // that of the new accessory.
    ASSERT_FALSE(completedBy([&](auto done) { home->removeAccessory(bulb, done); }, "removal"));
    auto again = pairAccessory(home, "lightbulb");
    ASSERT_TRUE(again);
    // This and the next check are what give the test its meaning: the home now holds an accessory
    // of the recorded name under another identifier. If either failed, the null answer below would
    // prove nothing about the record.
    ASSERT_NE(again->uniqueIdentifier(), bulb->uniqueIdentifier());
    ASSERT_EQ(again->name(), "Vetrix Lightbulb");
    log.clear();
    EXPECT_EQ(engine().findAccessoryWithName("Vetrix Lightbulb", home), nullptr);
    // A miss through the record is silent, unlike a miss on an unrecorded name, which logs
    // "Accessory: Ghost not found in home: Test Home."
    EXPECT_TRUE(generalLines().empty()) << log.text();
}

// The finder considers the home's current user as well as the listed users, so the owner is found
// even when the list leaves the owner out.
TEST_F(FindersTest, AUserNotListedIsFoundAsTheCurrentUser) {
    auto owner = home->currentUser();
    ASSERT_TRUE(owner);
    {
        // A home that lists its other users only (this object only; the record is untouched).
        std::lock_guard lock(frameworkMutex());
        // The state is changed in place through a reference, so the framework's mutex is held for
        // it. The inner block releases the mutex before the finder calls below.
        auto& users = home->stateLocked().users;
        // std::remove only moves the kept users forward and returns the new end; erase then cuts
        // off the rest. If the owner is not in the list, nothing is erased.
        users.erase(std::remove(users.begin(), users.end(), owner), users.end());
    }
    ASSERT_TRUE(home->users().empty() || home->users().front() != owner);
    EXPECT_EQ(engine().findUserWithName(owner->userID(), home), owner);
    EXPECT_EQ(engine().findUserWithName(text::uppercase(owner->userID()), home), owner);
    // The current user is no catch-all: an identifier that does not match, or an absent one, still
    // finds nobody.
    EXPECT_EQ(engine().findUserWithName("someone-else", home), nullptr);
    EXPECT_EQ(engine().findUserWithName(std::nullopt, home), nullptr);
}

// Write actions are matched by the address of their characteristic, not by its identifier. A
// caller must therefore pass a characteristic from the same manager's objects as the action set.
TEST_F(FindersTest, AWriteActionIsFoundByTheVeryCharacteristicObject) {
    auto scene = madeBy<DXActionSet>([&](auto done) { home->addActionSetWithName("Evening", done); }, "action set");
    ASSERT_TRUE(scene);
    auto dim = std::make_shared<DXCharacteristicWriteAction>(text::uuidString(), brightness, Value(10));
    ASSERT_FALSE(completedBy([&](auto done) { scene->addAction(dim, done); }, "action"));
    EXPECT_EQ(engine().findCharacteristicWriteActionForChacteristic(brightness, scene), dim);
    // Another characteristic, and another manager's object for the same characteristic.
    EXPECT_EQ(engine().findCharacteristicWriteActionForChacteristic(characteristicOf(bulb, DXCharacteristicTypeHue),
                                                                    scene),
              nullptr);
    // A second manager makes its own objects for the same homes, which gives a characteristic with
    // an equal identifier at another address.
    auto otherManager = DXHomeManager::make();
    // The new manager's homes are not there at once, so the test waits until both the first home
    // and its twin have appeared.
    ASSERT_TRUE(testsupport::waitFor([&] { return otherManager->homes().size() == 2; }));
    std::shared_ptr<DXCharacteristic> sameElsewhere;
    for (const auto& h : otherManager->homes()) {
        for (const auto& a : h->accessories()) {
            // Objects of two managers cannot be matched by pointer, so the identifier picks out
            // the counterpart of the bulb.
            if (a->uniqueIdentifier() == bulb->uniqueIdentifier())
                sameElsewhere = characteristicOf(a, DXCharacteristicTypeBrightness);
        }
    }
    ASSERT_TRUE(sameElsewhere);
    // Together with the next check this sets up the case: different objects, one identifier. The
    // lookup that follows must then answer null, although the action set does hold an action for
    // that characteristic.
    ASSERT_NE(sameElsewhere, brightness);
    EXPECT_EQ(sameElsewhere->uniqueIdentifier(), brightness->uniqueIdentifier());
    EXPECT_EQ(engine().findCharacteristicWriteActionForChacteristic(sameElsewhere, scene), nullptr);
    EXPECT_EQ(engine().findCharacteristicWriteActionForChacteristic(nullptr, scene), nullptr);
}

TEST_F(FindersTest, NotFoundLinesReachTheSystemLogOnly) {
    // `lines` is the exact list expected in the log, in order. An empty list demands silence, so
    // an extra line fails a row just as a missing one does.
    struct Case {
        const char* what;
        std::function<bool()> find;  // true when something was found
        bool found;
        std::vector<std::string> lines;
    };
    // Not each miss is logged: an accessory looked up by UUID and a room leave no line. An absent
    // name is written as "(null)". When the home is missing, only the home's line appears, because
    // the search for the accessory has no home to look in.
    const Case cases[] = {
        {"home by name", [] { return engine().findHomeWithName("Nowhere") != nullptr; }, false, {"Home: Nowhere not found."}},
        {"home by absent name", [] { return engine().findHomeWithName(std::nullopt) != nullptr; }, false,
         {"Home: (null) not found."}},
        {"home exists, absent name", [] { return engine().homeExists(std::nullopt); }, false, {"Home: (null) not found."}},
        {"home exists, another case", [] { return engine().homeExists("TEST HOME"); }, true, {}},
        {"home by UUID", [] { return engine().findHomeWithUUID("0000") != nullptr; }, false, {"HomeUUID: 0000 not found."}},
        {"accessory by name", [&] { return engine().findAccessoryWithName("Ghost", home) != nullptr; }, false,
         {"Accessory: Ghost not found in home: Test Home."}},
        {"accessory by name and home name",
         [] { return engine().findAccessoryWithNameHomeName("Ghost", "Nowhere") != nullptr; }, false,
         {"Home: Nowhere not found."}},
        {"accessory by UUID", [&] { return engine().findAccessoryWithUUID("0000", home) != nullptr; }, false, {}},
        {"room", [&] { return engine().findRoomWithName("Attic", home) != nullptr; }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs are emptied for each row, so that a line from one lookup is not counted
        // against the next.
        log.clear();
        screen->clear();
        const bool found = c.find();
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(generalLines(), c.lines);
        // Lines for the screen may still be waiting on the main queue; checking before the drain
        // could miss one and pass wrongly.
        drainMainQueue();
        EXPECT_TRUE(screen->lines().empty());
    }
}

}  // namespace
}  // namespace enginetest
