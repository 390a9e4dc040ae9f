// The person's actions on the simulated accessories, by name, as the framework sees them.
#include "platform/ble/Radio.h"
#include "platform/home/device/OperatorActions.h"
#include "platform/netservice/TXTRecord.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;

// Works the simulated accessories through hands, as a person at the device would, and checks what
// the framework then reports through its home, accessory and characteristic objects. SetUp leaves
// a home with a paired lightbulb. Both views rest on one shared simulator, so a change made by
// hand can show up in a read, in reachability or in a delegate call. Boots and delays follow a
// clock that the tests move with clock.advance. Results arrive through callbacks: a test awaits an
// outcome or a condition, and drains the framework's queue before checking that something did not
// happen.
class OperatorActionsTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        home = addHome("Test Home");
        bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests use
        // bulb without checking it again.
        ASSERT_TRUE(bulb);
        brightness = characteristic(bulb, DXCharacteristicTypeBrightness);
    }
    // Looks at what the device holds, not at the value the framework last read. The result is
    // empty both for an unknown accessory and for a type that is not listed; if two services share
    // a type, the first one listed wins.
    std::optional<OperatorValue> valueOf(const std::string& name, const char* type) {
        auto s = hands.state(name);
        if (!s) return std::nullopt;
        for (const auto& v : s->values) {
            if (v.characteristicType == type) return v;
        }
        return std::nullopt;
    }
    // Starts the read and returns without waiting, so a test can cut the power while the answer is
    // still due. The caller awaits the outcome, and after a success finds the value in c->value().
    std::shared_ptr<Outcome> read(const std::shared_ptr<DXCharacteristic>& c) {
        auto o = outcome();
        c->readValueWithCompletionHandler(o->completion(o));
        return o;
    }

    // This is the same simulator that the tests also script and query directly through
    // AccessorySimulator::shared(), so both ways see the same devices.
    OperatorActions hands{AccessorySimulator::shared()};
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> bulb;
    std::shared_ptr<DXCharacteristic> brightness;
};

TEST_F(OperatorActionsTest, AnUnknownAccessoryIsAnErrorNamingIt) {
    const std::string name = "No Such Lamp";
    // Wrapping the actions as functions with one result type lets a single loop check them all.
    // The state query returns a different result type, so its row passes on just the error.
    const std::vector<std::pair<const char*, std::function<platform::foundation::Result<void>()>>> actions = {
        {"identify", [&] { return hands.identify(name); }},
        {"power cycle", [&] { return hands.powerCycle(name); }},
        {"factory reset", [&] { return hands.factoryReset(name); }},
        {"unplug", [&] { return hands.unplug(name); }},
        {"plug", [&] { return hands.plug(name); }},
        {"change value", [&] { return hands.changeValue(name, "Brightness", Value(1)); }},
        {"go unreachable", [&] { return hands.goUnreachable(name); }},
        {"come back", [&] { return hands.comeBack(name); }},
        {"state", [&]() -> platform::foundation::Result<void> { return hands.state(name).error(); }},
    };
    for (const auto& [what, action] : actions) {
        auto result = action();
        // This must be fatal, because the lines below read the error, which a successful result
        // would not have.
        ASSERT_FALSE(result) << what;
        EXPECT_EQ(result.error().domain, OperatorActions::kErrorDomain) << what;
        EXPECT_EQ(result.error().code, OperatorActions::kUnknownAccessory) << what;
        // The text has to carry the name that was asked for, so that the person can tell which
        // accessory was not found.
        EXPECT_NE(result.error().localizedDescription().find(name), std::string::npos) << what;
    }
}

TEST_F(OperatorActionsTest, ChangesTheDeviceRefusesAreErrorsAndChangeNothing) {
    struct Case {
        const char* what;
        std::string characteristic;
        Value value;
        std::string serviceType;
        std::int64_t code;
    };
    // Hue does exist on this bulb, as the notification test below changes it; asking for it on a
    // Fan service is what makes it unknown. 10.5 is refused rather than rounded to 10. 1LL << 40
    // is 1,099,511,627,776, more than 32 bits can hold, and the LL is needed because a 32-bit int
    // cannot be shifted by 40.
    const Case cases[] = {
        {"no such characteristic", "Hue", Value(10.0), "Fan", OperatorActions::kUnknownCharacteristic},
        {"not on this accessory", "CurrentDoorState", Value(1), "", OperatorActions::kUnknownCharacteristic},
        {"wrong kind", "Brightness", Value("bright"), "", OperatorActions::kValueRefused},
        {"fraction for an integer", "Brightness", Value(10.5), "", OperatorActions::kValueRefused},
        {"beyond the integer format", "Brightness", Value(1LL << 40), "", OperatorActions::kValueRefused},
    };
    for (const auto& c : cases) {
        auto result = hands.changeValue("Vetrix Lightbulb", c.characteristic, c.value, c.serviceType);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().code, c.code) << c.what << ": " << result.error().localizedDescription();
    }
    // The bulb starts at 80. One check after the loop is enough, since a row that got through to
    // Brightness would have left some other value here.
    EXPECT_EQ(valueOf("Vetrix Lightbulb", DXCharacteristicTypeBrightness)->value, Value(80));

    ASSERT_TRUE(hands.unplug("lightbulb"));  // by file stem as well as by name
    // The characteristic and the kind of value are fine here, as another test sets Brightness to
    // 42 the same way, so the missing power is the reason for the refusal. What the device holds
    // can still be looked up while it is off.
    auto off = hands.changeValue("Vetrix Lightbulb", "Brightness", Value(5));
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().code, OperatorActions::kPoweredOff);
    EXPECT_EQ(valueOf("Vetrix Lightbulb", DXCharacteristicTypeBrightness)->value, Value(80));
}

TEST_F(OperatorActionsTest, ListingShowsPairingReachabilityAndValues) {
    auto list = hands.list();
    // The list covers the simulator's accessories whether or not they are paired: the lightbulb
    // is, while the fan below is not.
    ASSERT_EQ(list.size(), AccessorySimulator::shared().accessoryIdentifiers().size());
    auto lamp = std::find_if(list.begin(), list.end(), [](const auto& s) { return s.name == "Vetrix Lightbulb"; });
    // Fatal, because the iterator is dereferenced next and must not be the end.
    ASSERT_NE(lamp, list.end());
    EXPECT_TRUE(lamp->paired);
    EXPECT_TRUE(lamp->reachable);
    auto fan = hands.state("Vetrix Fan");
    ASSERT_TRUE(fan);
    EXPECT_FALSE(fan->paired);
    auto b = valueOf("Vetrix Lightbulb", DXCharacteristicTypeBrightness);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->service, "Light");
    EXPECT_EQ(b->characteristic, "Brightness");
    EXPECT_EQ(b->value, Value(80));
    // Write-only characteristics hold nothing to show.
    EXPECT_FALSE(valueOf("Vetrix Lightbulb", DXCharacteristicTypeIdentify));

    ASSERT_TRUE(hands.goUnreachable("Vetrix Lightbulb"));
    // Reachability flips in both views as soon as the action returns, so neither check waits or
    // moves the clock.
    EXPECT_FALSE(hands.state("Vetrix Lightbulb")->reachable);
    EXPECT_FALSE(bulb->isReachable());
    auto unreachable = read(brightness);
    ASSERT_TRUE(await(unreachable, "read while unreachable"));
    EXPECT_EQ(unreachable->code(), DXErrorAccessoryNotReachable);
    ASSERT_TRUE(hands.comeBack("Vetrix Lightbulb"));
    EXPECT_TRUE(hands.state("Vetrix Lightbulb")->reachable);
    EXPECT_TRUE(bulb->isReachable());

    ASSERT_TRUE(hands.identify("Vetrix Lightbulb"));
    // A count of exactly one also shows that pairing the bulb in SetUp did not identify it.
    EXPECT_EQ(AccessorySimulator::shared().identifyCount("lightbulb"), 1);
}

TEST_F(OperatorActionsTest, PowerCycleWhileAReadWaitsFailsItAsUnreachableThenReadsSucceed) {
    // The accessory takes 5 s to answer this read; its power goes in the meantime.
    AccessorySimulator::shared().setScript("lightbulb", SimOperation::Read, SimScript{5s, std::nullopt, true, 1});
    // The read has to be under way before the power goes. Counted from here, the power is cut at 0
    // s, a second read fails at 1 s, the boot is due at 2 s and the scripted answer at 5 s.
    auto waiting = read(brightness);
    ASSERT_TRUE(hands.powerCycle("Vetrix Lightbulb", 2s));
    EXPECT_FALSE(hands.state("Vetrix Lightbulb")->reachable);
    clock.advance(1s);
    auto whileOff = read(brightness);
    ASSERT_TRUE(await(whileOff, "read while off"));
    EXPECT_EQ(whileOff->code(), DXErrorAccessoryNotReachable);
    // 1 s + 4 s brings the clock to 5 s, past both the boot and the moment when the slow answer
    // would have come.
    clock.advance(4s);  // booted at 2 s; the waiting read's answer was lost with the power
    ASSERT_TRUE(await(waiting, "the waiting read"));
    EXPECT_EQ(waiting->code(), DXErrorAccessoryNotReachable);
    // Two events could have finished this read, the loss of power and the answer due at 5 s. The
    // completion must still run just once.
    EXPECT_EQ(waiting->calls.load(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return bulb->isReachable(); }, "booted"));
    auto after = read(brightness);
    ASSERT_TRUE(await(after, "read after the power came back"));
    EXPECT_FALSE(after->error);
    EXPECT_EQ(brightness->value(), Value(80));
}

TEST_F(OperatorActionsTest, UnplugHoldsThePowerOffUntilPluggedBack) {
    ASSERT_TRUE(hands.unplug("Vetrix Lightbulb"));
    // An hour is far longer than the boots used in these tests, so a restart left on a timer would
    // have come due by now. Draining the queue then lets it run before the check.
    clock.advance(1h);
    drainFrameworkQueue();
    EXPECT_FALSE(hands.state("Vetrix Lightbulb")->poweredOn);
    auto off = read(brightness);
    ASSERT_TRUE(await(off, "read while unplugged"));
    EXPECT_EQ(off->code(), DXErrorAccessoryNotReachable);
    // Plugging in starts a boot instead of bringing the accessory back at once: it stays
    // unreachable for the 3 s given here, and reads succeed after that.
    ASSERT_TRUE(hands.plug("Vetrix Lightbulb", 3s));
    EXPECT_FALSE(bulb->isReachable());  // still booting
    clock.advance(3s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return bulb->isReachable(); }, "booted"));
    auto on = read(brightness);
    ASSERT_TRUE(await(on, "read after plugging back"));
    EXPECT_FALSE(on->error);
}

TEST_F(OperatorActionsTest, UnplugDuringABootKeepsThePowerOff) {
    ASSERT_TRUE(hands.powerCycle("Vetrix Lightbulb", 2s));
    // The power cycle has already set a boot for 2 s. Unplugging must win over it, so the clock
    // goes to 5 s, well past that moment, before the power is checked.
    ASSERT_TRUE(hands.unplug("Vetrix Lightbulb"));
    clock.advance(5s);
    drainFrameworkQueue();
    EXPECT_FALSE(hands.state("Vetrix Lightbulb")->poweredOn) << "the boot of the power cycle came back to life";
}

TEST_F(OperatorActionsTest, FactoryResetUnpairsAndTheBrowserOffersItAgain) {
    auto browserDelegate = std::make_shared<BrowserDelegate>();
    auto browser = DXAccessoryBrowser::make();
    browser->setDelegate(browserDelegate);
    browser->startSearchingForNewAccessories();
    // Lets the finds of the first search be reported before the list is cleared. A late one would
    // otherwise mix with what the reset brings.
    drainFrameworkQueue();
    {
        // The delegate's callbacks fill names from the framework's queue, so the test takes the
        // delegate's mutex whenever it touches the list.
        std::lock_guard lock(browserDelegate->m);
        browserDelegate->names.clear();
    }
    ASSERT_TRUE(hands.factoryReset("Vetrix Lightbulb"));
    EXPECT_FALSE(hands.state("Vetrix Lightbulb")->paired);
    // Counts the names told to the delegate rather than the browser's own list, so it is the
    // report of the new find that is tested. The search was running before the reset and is not
    // restarted.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            std::lock_guard lock(browserDelegate->m);
            return std::count(browserDelegate->names.begin(), browserDelegate->names.end(), "Vetrix Lightbulb") == 1;
        },
        "offered again"));
    browser->stopSearchingForNewAccessories();
}

TEST_F(OperatorActionsTest, AValueChangedOnTheDeviceReachesADelegateWithNotificationsEnabled) {
    auto delegate = std::make_shared<AccessoryDelegate>();
    bulb->setDelegate(delegate);
    auto enabled = outcome();
    brightness->enableNotification(true, enabled->completion(enabled));
    ASSERT_TRUE(await(enabled, "enable notifications"));
    ASSERT_FALSE(enabled->error);
    ASSERT_TRUE(hands.changeValue("Vetrix Lightbulb", "Hue", Value(200.0)));  // notifications off: no word
    // Changed after Hue on purpose: once this notification has arrived and the queue is drained,
    // one for Hue would have arrived too, and the list below would hold two entries instead of
    // one.
    ASSERT_TRUE(hands.changeValue("Vetrix Lightbulb", "Brightness", Value(42)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->count.load() >= 1; }, "notification"));
    drainFrameworkQueue();
    // Taken after the drain, so that the test does not hold the mutex while callbacks still wait
    // to record their updates.
    std::lock_guard lock(delegate->m);
    ASSERT_EQ(delegate->updates.size(), 1u);
    EXPECT_EQ(delegate->updates[0].first, DXCharacteristicTypeBrightness);
    EXPECT_EQ(delegate->updates[0].second, Value(42));
    EXPECT_TRUE(delegate->onFrameworkQueue);
    // No read was made: the notification itself brought the framework's value up to date.
    EXPECT_EQ(brightness->value(), Value(42));
}

TEST_F(OperatorActionsTest, ALockTurnedByHandNotifiesItsTargetAndCurrentStateOnce) {
    auto lock = pair(home, "Vetrix Lock", "lock");
    ASSERT_TRUE(lock);
    auto delegate = std::make_shared<AccessoryDelegate>();
    lock->setDelegate(delegate);
    // Both states must have notifications on before the lock is turned, or the order and number of
    // the reports could not be checked.
    for (const char* type :
         {DXCharacteristicTypeTargetLockMechanismState, DXCharacteristicTypeCurrentLockMechanismState}) {
        auto enabled = outcome();
        characteristic(lock, type)->enableNotification(true, enabled->completion(enabled));
        ASSERT_TRUE(await(enabled, "enable notifications"));
    }
    ASSERT_TRUE(hands.changeValue("Vetrix Lock", "CurrentLockMechanismState", Value(0)));
    // Past the lock's transition (1 s), the target it moved must not report the current state again;
    // a marker due later than the transition runs after it on the framework's queue.
    auto marker = testsupport::Outcome<void>::make();
    // The times fall in the order 1 s for the transition, 4 s for the marker and 5 s for the
    // advance. When the marker has run, a second report caused by the transition would already be
    // on its way.
    AccessorySimulator::queue()->after(4s, [marker] { marker->set(); });
    clock.advance(5s);
    ASSERT_TRUE(marker->wait());
    drainFrameworkQueue();
    {
        std::lock_guard guard(delegate->m);
        // Comparing the whole list checks order as well as number: the target comes first, then
        // the current state. A repeated report would add a third entry and fail here.
        EXPECT_EQ(delegate->updates, (std::vector<std::pair<std::string, Value>>{
                                         {DXCharacteristicTypeTargetLockMechanismState, Value(0)},
                                         {DXCharacteristicTypeCurrentLockMechanismState, Value(0)}}));
    }
    // A jammed lock (3) has no target to match: only its current state changes.
    ASSERT_TRUE(hands.changeValue("Vetrix Lock", "CurrentLockMechanismState", Value(3)));
    // Two reports came from the turn before, so the third is the jam.
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->count.load() >= 3; }, "jammed"));
    drainFrameworkQueue();
    EXPECT_EQ(valueOf("Vetrix Lock", DXCharacteristicTypeTargetLockMechanismState)->value, Value(0));
}

TEST_F(OperatorActionsTest, ADeviceOffTheNetworkNotifiesNoOne) {
    auto delegate = std::make_shared<AccessoryDelegate>();
    bulb->setDelegate(delegate);
    auto enabled = outcome();
    brightness->enableNotification(true, enabled->completion(enabled));
    ASSERT_TRUE(await(enabled, "enable notifications"));
    ASSERT_TRUE(hands.goUnreachable("Vetrix Lightbulb"));
    // Off the network is not the same as off: the device still has power and takes the change,
    // where an unplugged one answers kPoweredOff.
    ASSERT_TRUE(hands.changeValue("Vetrix Lightbulb", "Brightness", Value(7)));
    // There is no event to wait for when nothing should come, so the queue is emptied first; a
    // notification already under way would then have been counted.
    drainFrameworkQueue();
    EXPECT_EQ(delegate->count.load(), 0);
    EXPECT_EQ(valueOf("Vetrix Lightbulb", DXCharacteristicTypeBrightness)->value, Value(7));
    ASSERT_TRUE(hands.comeBack("Vetrix Lightbulb"));
    auto o = read(brightness);
    ASSERT_TRUE(await(o, "read after coming back"));
    EXPECT_EQ(brightness->value(), Value(7));  // the change is there to be read
}

// Which way a fan turns is seen, not read: the person sees its blades by its power and its
// Rotation Direction (0 clockwise), and a fan whose blades turn against it the other way.
TEST_F(OperatorActionsTest, WhatAPersonSeesOfAFanFollowsItsPowerAndDirection) {
    // An empty change means that the accessory is looked at as it stands. The rows run in order,
    // and each fan keeps what earlier rows did to it.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> observed;
    };
    // The returned function runs later, in the loop, so it keeps its own copies of the arguments.
    // An assertion that fails inside it leaves that function but not the test, and the loop goes
    // on to the state check.
    const auto change = [&](const char* name, const char* characteristic, Value value) {
        return [this, name, characteristic, value] { ASSERT_TRUE(hands.changeValue(name, characteristic, value)); };
    };
    // The sound fan starts still, turns clockwise once powered, and turns the other way at
    // direction 1. Unplugging it stops the blades although its PowerState was last set to true.
    // The faulty fan shows the opposite direction in both powered rows. A lightbulb has no blades,
    // so its list is empty.
    const Case cases[] = {
        {"Vetrix Fan", nullptr, {"Blades still"}},
        {"Vetrix Fan", change("Vetrix Fan", "PowerState", Value(true)), {"Blades turning clockwise"}},
        {"Vetrix Fan", change("Vetrix Fan", "RotationDirection", Value(1)), {"Blades turning counterclockwise"}},
        {"Vetrix Fan", [this] { ASSERT_TRUE(hands.unplug("Vetrix Fan")); }, {"Blades still"}},
        {"Faulty Fan Direction", change("Faulty Fan Direction", "PowerState", Value(true)),
         {"Blades turning counterclockwise"}},
        {"Faulty Fan Direction", change("Faulty Fan Direction", "RotationDirection", Value(1)),
         {"Blades turning clockwise"}},
        {"Faulty Fan Direction", change("Faulty Fan Direction", "PowerState", Value(false)), {"Blades still"}},
        {"Vetrix Lightbulb", nullptr, {}},
    };
    for (const auto& c : cases) {
        if (c.change) c.change();
        // None of these fans was paired: what a person sees of a device does not depend on its
        // being in a home.
        auto state = hands.state(c.name);
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(state->observed, c.observed) << c.name;
    }
}

// An outlet that reports an appliance only while its power is on: Outlet In Use reads 0 and
// notifies 0 while Power State is off, whatever is plugged in; its sound twin reads what is plugged.
TEST_F(OperatorActionsTest, AnOutletThatNeedsPowerReadsNotInUseWhileItIsOff) {
    auto faulty = pair(home, "Faulty Outlet In Use", "faulty-outlet-in-use");
    auto sound = pair(home, "Vetrix Outlet", "outlet");
    ASSERT_TRUE(faulty && sound);
    auto delegate = std::make_shared<AccessoryDelegate>();
    faulty->setDelegate(delegate);
    auto inUse = characteristic(faulty, DXCharacteristicTypeOutletInUse);
    auto enabled = outcome();
    inUse->enableNotification(true, enabled->completion(enabled));
    ASSERT_TRUE(await(enabled, "enable notifications"));
    // Reads from the accessory first, so the value returned is not one left from an earlier read.
    // A fatal assertion cannot be used in a function that returns a value, hence the EXPECT.
    const auto readInUse = [&](const std::shared_ptr<DXAccessory>& outlet) {
        auto c = characteristic(outlet, DXCharacteristicTypeOutletInUse);
        auto o = read(c);
        EXPECT_TRUE(await(o, "read Outlet In Use"));
        return c->value();
    };
    EXPECT_EQ(readInUse(faulty), Value(true)) << "plugged in, power on";
    // Both outlets are switched off so that the two reads below differ by the fault alone: false
    // from the faulty one, true from its twin.
    for (const char* name : {"Faulty Outlet In Use", "Vetrix Outlet"})
        ASSERT_TRUE(hands.changeValue(name, "PowerState", Value(false)));
    EXPECT_EQ(readInUse(faulty), Value(false));
    EXPECT_EQ(readInUse(sound), Value(true));
    ASSERT_TRUE(hands.changeValue("Faulty Outlet In Use", "OutletInUse", Value(true)));
    // Waits for at least one update and then looks at the last, because switching the power off
    // may already have caused a report of its own.
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->count.load() >= 1; }, "the plug-in notified"));
    drainFrameworkQueue();
    {
        std::lock_guard guard(delegate->m);
        // The type is turned into a std::string so that the pair has the same type as the recorded
        // entries.
        EXPECT_EQ(delegate->updates.back(), std::make_pair(std::string(DXCharacteristicTypeOutletInUse), Value(false)));
    }
    // The device holds true while it reports false. That is why switching the power on again is
    // enough to read true below, with nothing plugged in anew.
    EXPECT_EQ(valueOf("Faulty Outlet In Use", DXCharacteristicTypeOutletInUse)->value, Value(true))
        << "what the device holds: the appliance is plugged in";
    ASSERT_TRUE(hands.changeValue("Faulty Outlet In Use", "PowerState", Value(true)));
    EXPECT_EQ(readInUse(faulty), Value(true));
}

namespace hometest {
namespace {

// What the lightbulb's record says now.
std::string recordKey(const char* key) {
    const auto instance = AccessorySimulator::shared().serviceInstance("lightbulb");
    // The texts in parentheses stand for the step that gave no answer: no instance on the network,
    // a record that could not be read, or a key that is absent. The update test expects the first
    // of them while the accessory is down.
    if (!instance) return "(no instance)";
    const auto txt = platform::netservice::TXTRecordCreateDictionary(instance->txt);
    return txt ? platform::netservice::TXTRecordText(*txt, key).value_or("(none)") : "(no record)";
}

class ServicesDelegate : public DXAccessoryDelegate {
public:
    // Atomic because the framework's callback raises it while the test reads it from its own
    // thread.
    std::atomic<int> updates{0};
    void accessoryDidUpdateServices(const std::shared_ptr<DXAccessory>&) override { ++updates; }
};

// Uses the same home and paired lightbulb as the tests above, under a suite name of its own.
class FirmwareUpdateTest : public OperatorActionsTest {};

// An update reboots the accessory with its new revision; a change of its services raises "c#" by
// one at the boot and reaches the accessory's delegate; an update that changes nothing does not.
TEST_F(FirmwareUpdateTest, AnUpdateRebootsWithItsRevisionAndAnnouncesChangedServices) {
    auto delegate = std::make_shared<ServicesDelegate>();
    bulb->setDelegate(delegate);
    const auto countValues = [&] { return hands.state("lightbulb")->values.size(); };
    const std::size_t valuesBefore = countValues();
    // Expected figures are totals since the start of the test, not per update, because the updates
    // are applied one after another to the same bulb.
    struct Case {
        FirmwareChange change;
        const char* revision;
        const char* configNumber;
        int updates;
        std::size_t moreValues;  // readable values the update brought
    };
    // The new service brings 3 values, moves "c#" to 2 and gives the first delegate call. The new
    // characteristic adds one value, making 4, and moves both counts on by one. The last update
    // changes the revision alone, so its other figures repeat the row above.
    const Case cases[] = {
        {FirmwareChange::AddService, "1.3.0", "2", 1, 3},
        {FirmwareChange::AddCharacteristic, "1.3.1", "3", 2, 4},
        {FirmwareChange::Nothing, "1.4.0", "3", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        ASSERT_TRUE(hands.updateFirmware("Vetrix Lightbulb", c.revision, c.change, 2s));
        EXPECT_FALSE(hands.state("lightbulb")->poweredOn);
        // While the accessory restarts it is off the network altogether, so there is no record to
        // read a number from.
        EXPECT_EQ(recordKey("c#"), "(no instance)");
        clock.advance(2s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return bulb->isReachable(); }, "booted"));
        // The bulb can be reachable before the delegate has been told. Draining makes the exact
        // count below meaningful, above all in the last row, where no further call may come.
        drainFrameworkQueue();
        EXPECT_EQ(recordKey("c#"), c.configNumber);
        EXPECT_EQ(delegate->updates.load(), c.updates);
        EXPECT_EQ(valueOf("lightbulb", DXCharacteristicTypeFirmwareVersion)->value, Value(c.revision));
        EXPECT_EQ(countValues(), valuesBefore + c.moreValues);
        // Looked up afresh in each round, because the update may have changed the accessory's
        // services. The local named read hides the fixture's helper, so the call is written out.
        auto firmware = characteristic(bulb, DXCharacteristicTypeFirmwareVersion);
        auto read = outcome();
        firmware->readValueWithCompletionHandler(read->completion(read));
        ASSERT_TRUE(await(read, "the revision read"));
        EXPECT_EQ(firmware->value(), Value(c.revision));
    }
}

TEST_F(FirmwareUpdateTest, AnUpdateTheDeviceCannotTakeIsRefused) {
    EXPECT_EQ(hands.updateFirmware("Vetrix Lightbulb", "", FirmwareChange::Nothing).error().code,
              OperatorActions::kValueRefused);
    EXPECT_EQ(hands.updateFirmware("No Such Lamp", "1.0", FirmwareChange::Nothing).error().code,
              OperatorActions::kUnknownAccessory);
    // Comes after the refusals above, which expect errors that have nothing to do with power.
    ASSERT_TRUE(hands.unplug("Vetrix Lightbulb"));
    EXPECT_EQ(hands.updateFirmware("Vetrix Lightbulb", "1.3.0", FirmwareChange::AddService).error().code,
              OperatorActions::kPoweredOff);
    // An unknown word gives an empty result instead of falling back to some default change.
    EXPECT_EQ(OperatorActions::firmwareChangeNamed("addService"), FirmwareChange::AddService);
    EXPECT_FALSE(OperatorActions::firmwareChangeNamed("reflash"));
}

}  // namespace
}  // namespace hometest

// The person at the controller switches its radios and sets up a resident controller: a request
// reaches an accessory over its own transport, or through the resident controller.
TEST_F(OperatorActionsTest, TheControllersRadiosDecideWhichAccessoriesItReaches) {
    auto lock = pair(home, "Vetrix Lock", "lock");
    ASSERT_TRUE(lock);
    auto lockState = characteristic(lock, DXCharacteristicTypeCurrentLockMechanismState);
    ASSERT_TRUE(lockState);
    struct Case {
        const char* what;
        bool wifi, bluetooth, resident;
        bool reachesBulb, reachesLock;  // the bulb is an IP accessory, the lock a Bluetooth LE one
    };
    // With one radio off, just the accessory on the other transport is reached. The last row has
    // both radios off, as the row before it does, yet reaches both accessories: the resident
    // controller alone makes the difference.
    const Case cases[] = {
        {"both on", true, true, false, true, true},
        {"Wi-Fi off", false, true, false, false, true},
        {"Bluetooth off", true, false, false, true, false},
        {"both off", false, false, false, false, false},
        {"both off, resident controller", false, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round sets both radios and the resident controller, so no row depends on what the
        // row before it left behind.
        hands.setWiFi(c.wifi);
        platform::ble::Radio::shared().setState(c.bluetooth ? platform::ble::CentralManagerState::PoweredOn
                                                            : platform::ble::CentralManagerState::PoweredOff);
        if (c.resident) hands.setUpResidentController();
        else hands.removeResidentController();
        const auto panel = hands.controller();
        EXPECT_EQ(panel.wifi, c.wifi);
        EXPECT_EQ(panel.residentController, c.resident);
        for (const auto& [accessory, c11, reaches] :
             {std::tuple{bulb, brightness, c.reachesBulb}, std::tuple{lock, lockState, c.reachesLock}}) {
            EXPECT_EQ(accessory->isReachable(), reaches) << accessory->name();
            auto o = read(c11);
            ASSERT_TRUE(await(o, "read"));
            // A successful read has no code, so an empty optional is expected. The error constant
            // is wrapped in an optional to give both branches of the condition a common type.
            EXPECT_EQ(o->code(), reaches ? std::nullopt : std::optional<std::int64_t>(DXErrorAccessoryNotReachable))
                << accessory->name();
        }
    }
    // The device itself never went anywhere: the operator still sees it reachable.
    EXPECT_TRUE(hands.state("lightbulb")->reachable);
}

}  // namespace
}  // namespace hometest
