// Reading, writing and watching characteristics of paired accessories.
#include "platform/home/DXCharacteristicBatchRequest.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

using namespace std::chrono_literals;

// Drives characteristics of simulated accessories through the controller's API and compares what
// the controller caches with what the simulated device holds. SetUp gives each test a fresh home;
// the test pairs what it needs, and the write and read helpers send one request, wait for its
// completion and hand back the Outcome with its error. Changes made on the device go straight to
// AccessorySimulator::shared(), and silence is judged after drainFrameworkQueue(), when reports
// already queued have run. Batch requests follow the same path, with a progress handler that
// collects one response per request.
class CharacteristicTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        home = addHome("Test Home");
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use home without checking it again.
        ASSERT_TRUE(home);
    }
    // The error is left for the caller to judge, since some tests want none and others a certain
    // code; what fails here is a completion that does not arrive.
    std::shared_ptr<Outcome> write(const std::shared_ptr<DXCharacteristic>& c, const Value& v) {
        auto o = outcome();
        c->writeValue(v, o->completion(o));
        EXPECT_TRUE(await(o, "write"));
        return o;
    }
    // The Outcome carries the error alone. The value read is found in c->value(), which is up to
    // date by the time the completion runs.
    std::shared_ptr<Outcome> read(const std::shared_ptr<DXCharacteristic>& c) {
        auto o = outcome();
        c->readValueWithCompletionHandler(o->completion(o));
        EXPECT_TRUE(await(o, "read"));
        return o;
    }
    std::shared_ptr<DXHome> home;
};

TEST_F(CharacteristicTest, ReadUpdatesTheCachedValueBeforeTheCompletion) {
    auto accessory = pair(home, "Vetrix Lightbulb", "lightbulb");
    auto brightness = characteristic(accessory, DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    // Pairing alone does not fill the cache, so the 80 seen below can only have come from the
    // read.
    EXPECT_TRUE(brightness->value().isNull());
    // Shared and captured by value, because a timed-out wait leaves the test early and the handler
    // may still run after that.
    auto seen = std::make_shared<Value>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The value is copied inside the handler. Looked at after the wait, a cache filled too late,
    // after the completion, could pass unnoticed.
    brightness->readValueWithCompletionHandler([brightness, seen, done](std::optional<Error> e) {
        EXPECT_FALSE(e);
        *seen = brightness->value();
        // Stored last: the atomic flag orders the plain write to seen before the test thread's
        // look at it, so no further lock is needed.
        done->store(true);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done->load(); }, "read"));
    EXPECT_EQ(*seen, Value(80));
    ASSERT_TRUE(brightness->valueUpdatedTime().has_value());
    EXPECT_EQ(brightness->valueUpdatedTime()->secondsSince1970, clock.clock().wallSeconds());  // the platform clock's
    ASSERT_TRUE(brightness->metadata());
    EXPECT_EQ(brightness->metadata()->format, DXCharacteristicMetadataFormatInt);
    EXPECT_EQ(brightness->metadata()->units, DXCharacteristicMetadataUnitsPercentage);
    EXPECT_EQ(brightness->metadata()->maximumValue, 100.0);
    EXPECT_EQ(brightness->service()->accessory(), accessory);
}

TEST_F(CharacteristicTest, WriteReachesTheAccessoryAndReadsBack) {
    auto accessory = pair(home, "Vetrix Lightbulb", "lightbulb");
    auto power = characteristic(accessory, DXCharacteristicTypePowerState);
    auto o = write(power, Value(true));
    EXPECT_FALSE(o->error);
    EXPECT_TRUE(o->onFrameworkQueue);
    // Asks the device itself; the controller's cached value could be true without the write having
    // arrived.
    EXPECT_EQ(AccessorySimulator::shared().value("lightbulb", "PowerState"), Value(true));
    EXPECT_FALSE(read(power)->error);
    EXPECT_EQ(power->value(), Value(true));
    // A number is taken for a bool, and kept as the format says.
    EXPECT_FALSE(write(power, Value(0))->error);
    EXPECT_EQ(AccessorySimulator::shared().value("lightbulb", "PowerState"), Value(false));
}

// Each refused write must give its own code and also leave the device's value as it was. Refused
// reads and notification requests follow after the table.
TEST_F(CharacteristicTest, InvalidRequestsAreRefusedWithTheFrameworksErrors) {
    auto bulb = pair(home, "Vetrix Lightbulb", "lightbulb");
    auto outlet = pair(home, "Vetrix Outlet", "outlet");
    auto thermostat = pair(home, "Vetrix Thermostat", "thermostat");
    struct Case {
        const char* what;
        std::shared_ptr<DXCharacteristic> characteristic;
        Value value;
        std::int64_t code;
    };
    // Wrong type, wrong range and wrong step are told apart. For brightness, 101 and -1 have the
    // right type but lie outside the limits, while "50" and 50.5 would lie inside them and are
    // refused for their type. For a bool, 2 is a type error, although 0 is taken as false.
    const Case writes[] = {
        {"above the maximum", characteristic(bulb, DXCharacteristicTypeBrightness), Value(101), DXErrorValueOutOfRange},
        {"below the minimum", characteristic(bulb, DXCharacteristicTypeBrightness), Value(-1), DXErrorValueOutOfRange},
        {"text for a number", characteristic(bulb, DXCharacteristicTypeBrightness), Value("50"),
         DXErrorInvalidValueType},
        {"fraction for an integer", characteristic(bulb, DXCharacteristicTypeBrightness), Value(50.5),
         DXErrorInvalidValueType},
        {"off the step", characteristic(thermostat, DXCharacteristicTypeTargetTemperature), Value(21.05),
         DXErrorInvalidValue},
        {"not writable", characteristic(outlet, DXCharacteristicTypeOutletInUse), Value(false),
         DXErrorReadOnlyCharacteristic},
        {"two for a bool", characteristic(bulb, DXCharacteristicTypePowerState), Value(2), DXErrorInvalidValueType},
        {"beyond the format", characteristic(thermostat, DXCharacteristicTypeTargetHeatingCooling), Value(256),
         DXErrorValueOutOfRange},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(c.what);
        // The lines below dereference the characteristic, so a type the accessory lacks must end
        // the test here.
        ASSERT_TRUE(c.characteristic);
        // Taken from the device before each write, as the expected value differs from case to
        // case.
        Value before = *AccessorySimulator::shared().value(c.characteristic->service()->accessory()->deviceIdentifier(),
                                                           c.characteristic->characteristicType());
        auto o = write(c.characteristic, c.value);
        EXPECT_EQ(o->code(), c.code);
        EXPECT_EQ(*AccessorySimulator::shared().value(c.characteristic->service()->accessory()->deviceIdentifier(),
                                                      c.characteristic->characteristicType()),
                  before);
    }
    auto identify = characteristic(bulb, DXCharacteristicTypeIdentify);
    EXPECT_EQ(read(identify)->code(), DXErrorWriteOnlyCharacteristic);
    auto notNotifying = characteristic(bulb, DXCharacteristicTypeManufacturer);
    auto o = outcome();
    // Refusal shows in two places: the completion's code, and the enabled flag, which must not be
    // set by a request that failed.
    notNotifying->enableNotification(true, o->completion(o));
    ASSERT_TRUE(await(o, "enable"));
    EXPECT_EQ(o->code(), DXErrorNotificationNotSupported);
    EXPECT_FALSE(notNotifying->isNotificationEnabled());
}

TEST_F(CharacteristicTest, DeviceChangesReachTheDelegateOnlyWithNotificationsEnabled) {
    auto accessory = pair(home, "Vetrix Fan", "fan");
    auto delegate = std::make_shared<AccessoryDelegate>();
    accessory->setDelegate(delegate);
    auto power = characteristic(accessory, DXCharacteristicTypePowerState);
    auto speed = characteristic(accessory, DXCharacteristicTypeRotationSpeed);

    AccessorySimulator::shared().changeValue("fan", "RotationSpeed", Value(70.0));
    // Without the drain a zero count would prove little, as a report could still be waiting on the
    // queue.
    drainFrameworkQueue();
    EXPECT_EQ(delegate->count.load(), 0);

    auto o = outcome();
    // Only the power state is switched on. The speed stays off as the control, to show that
    // enabling works per characteristic and not for the whole accessory.
    power->enableNotification(true, o->completion(o));
    ASSERT_TRUE(await(o, "enable"));
    EXPECT_FALSE(o->error);
    EXPECT_TRUE(power->isNotificationEnabled());
    EXPECT_FALSE(speed->isNotificationEnabled());

    AccessorySimulator::shared().changeValue("fan", "PowerState", Value(true));
    // Changed after the power state, so a leaked speed report would raise the count to 2.
    AccessorySimulator::shared().changeValue("fan", "RotationSpeed", Value(20.0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->count.load() == 1; }, "one update"));
    // The wait above ends at the first update. The drain lets a surplus one arrive before the size
    // is checked.
    drainFrameworkQueue();
    {
        std::lock_guard lock(delegate->m);
        ASSERT_EQ(delegate->updates.size(), 1u);
        EXPECT_EQ(delegate->updates[0].first, DXCharacteristicTypePowerState);
        EXPECT_EQ(delegate->updates[0].second, Value(true));
        EXPECT_TRUE(delegate->onFrameworkQueue);
    }
    EXPECT_EQ(power->value(), Value(true));

    // The controller's own write is not reported back to it.
    EXPECT_FALSE(write(power, Value(false))->error);
    drainFrameworkQueue();
    EXPECT_EQ(delegate->count.load(), 1);

    auto off = outcome();
    power->enableNotification(false, off->completion(off));
    ASSERT_TRUE(await(off, "disable"));
    EXPECT_FALSE(power->isNotificationEnabled());
    // The controller's last write left the power off, so this is a real change on the device and
    // the silence is due to the disabled notification.
    AccessorySimulator::shared().changeValue("fan", "PowerState", Value(true));
    drainFrameworkQueue();
    EXPECT_EQ(delegate->count.load(), 1);
}

TEST_F(CharacteristicTest, CurrentStateFollowsTheTargetAfterTheTransition) {
    auto accessory = pair(home, "Vetrix Garage Door", "garage-door");
    auto delegate = std::make_shared<AccessoryDelegate>();
    accessory->setDelegate(delegate);
    auto target = characteristic(accessory, DXCharacteristicTypeTargetDoorState);
    auto current = characteristic(accessory, DXCharacteristicTypeCurrentDoorState);
    auto o = outcome();
    current->enableNotification(true, o->completion(o));
    await(o, "enable");
    EXPECT_FALSE(write(target, Value(0))->error);
    drainFrameworkQueue();
    // The target is already 0, but the current state holds 1 until the clock moves; advancing it
    // by 5 s completes the transition and brings the one report.
    EXPECT_EQ(AccessorySimulator::shared().value("garage-door", "CurrentDoorState"), Value(1));
    clock.advance(5s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->count.load() == 1; }, "current state reported"));
    EXPECT_EQ(current->value(), Value(0));
}

TEST_F(CharacteristicTest, EveryReadableCharacteristicOfEveryDefaultAccessoryReads) {
    ASSERT_NO_FATAL_FAILURE(pairEveryAccessory(home));
    // The two bridges bring two each.
    ASSERT_EQ(home->accessories().size(), offeredAccessories() + 4);
    std::size_t reads = 0;
    // All reads are sent before the first is awaited, so many are under way at once. Each
    // characteristic is kept beside its Outcome to match answer and value afterwards.
    std::vector<std::pair<std::shared_ptr<DXCharacteristic>, std::shared_ptr<Outcome>>> pending;
    for (const auto& a : home->accessories()) {
        for (const auto& s : a->services()) {
            for (const auto& c : s->characteristics()) {
                if (!c->hasProperty(DXCharacteristicPropertyReadable)) continue;
                auto o = outcome();
                c->readValueWithCompletionHandler(o->completion(o));
                pending.emplace_back(c, o);
                ++reads;
            }
        }
    }
    for (const auto& [c, o] : pending) {
        ASSERT_TRUE(await(o, c->localizedDescription()));
        EXPECT_FALSE(o->error) << c->localizedDescription();
        // Each completion must have run exactly once, even with all these requests outstanding
        // together.
        EXPECT_EQ(o->calls.load(), 1);
        Value device;
        {
            // By instance: an accessory may hold two services, or two characteristics, of one type.
            std::lock_guard lock(frameworkMutex());
            device = AccessorySimulator::shared().readValueLocked(c->service()->accessory()->deviceIdentifier(),
                                                                  c->instanceID());
        }
        EXPECT_EQ(c->value(), device) << c->service()->accessory()->name() << " " << c->localizedDescription();
        EXPECT_FALSE(c->value().isNull()) << c->service()->accessory()->name() << " " << c->localizedDescription();
    }
    // A floor on the count, so that the loops cannot pass by finding next to nothing to read.
    EXPECT_GT(reads, 60u);
}

// One readable and one write-only characteristic share the batch. The responses keep the order of
// the requests, the good one still has its value, and the batch as a whole ends with an error
// because one part failed.
TEST_F(CharacteristicTest, BatchReadReportsEveryResponse) {
    auto accessory = pair(home, "Vetrix Thermostat", "thermostat");
    std::vector<DXCharacteristicReadRequest> requests;
    for (const char* type : {DXCharacteristicTypeCurrentTemperature, DXCharacteristicTypeIdentify})
        requests.push_back(DXCharacteristicReadRequest::readRequestWithCharacteristic(characteristic(accessory, type)));
    auto batch = DXCharacteristicBatchRequest::characteristicBatchRequestWithReadRequests(requests);
    auto responses = std::make_shared<std::vector<DXCharacteristicResponse>>();
    auto o = outcome();
    batch->progressHandler = [responses](std::vector<DXCharacteristicResponse> r) { *responses = std::move(r); };
    batch->completionHandler = o->completion(o);
    home->performBatchCharacteristicRequest(batch);
    ASSERT_TRUE(await(o, "batch"));
    ASSERT_EQ(responses->size(), 2u);
    EXPECT_FALSE((*responses)[0].error);
    EXPECT_EQ((*responses)[0].value, Value(21.5));
    ASSERT_TRUE((*responses)[1].error);
    EXPECT_EQ((*responses)[1].error->code, DXErrorWriteOnlyCharacteristic);
    EXPECT_TRUE(o->error);
}

TEST_F(CharacteristicTest, BatchWriteReportsEveryResponse) {
    auto accessory = pair(home, "Vetrix Lightbulb", "lightbulb");
    // The refused write, 150 for brightness, stands in the middle, so the checks show that neither
    // the write before it nor the one after it is lost.
    auto batch = DXCharacteristicBatchRequest::characteristicBatchRequestWithWriteRequests({
        DXCharacteristicWriteRequest::writeRequestWithCharacteristic(
            characteristic(accessory, DXCharacteristicTypePowerState), Value(true)),
        DXCharacteristicWriteRequest::writeRequestWithCharacteristic(
            characteristic(accessory, DXCharacteristicTypeBrightness), Value(150)),
        DXCharacteristicWriteRequest::writeRequestWithCharacteristic(characteristic(accessory, DXCharacteristicTypeHue),
                                                                     Value(90.0)),
    });
    auto responses = std::make_shared<std::vector<DXCharacteristicResponse>>();
    auto progress = std::make_shared<std::atomic<int>>(0);
    auto o = outcome();
    batch->progressHandler = [responses, progress](std::vector<DXCharacteristicResponse> r) {
        *responses = std::move(r);
        ++*progress;
    };
    batch->completionHandler = o->completion(o);
    home->performBatchCharacteristicRequest(batch);
    ASSERT_TRUE(await(o, "batch"));
    EXPECT_TRUE(o->onFrameworkQueue);
    // One call must deliver all three responses; the handler replaces the list each time, so
    // answers spread over several calls would overwrite each other.
    EXPECT_EQ(progress->load(), 1);
    ASSERT_EQ(responses->size(), 3u);
    EXPECT_FALSE((*responses)[0].error);
    ASSERT_TRUE((*responses)[1].error);
    EXPECT_EQ((*responses)[1].error->code, DXErrorValueOutOfRange);
    EXPECT_FALSE((*responses)[2].error);
    EXPECT_TRUE(o->error);
    auto& sim = AccessorySimulator::shared();
    EXPECT_EQ(sim.value("lightbulb", "PowerState"), Value(true));
    // Still the value the accessory started with: the refused part changed nothing, while power
    // and hue took their new values.
    EXPECT_EQ(sim.value("lightbulb", "Brightness"), Value(80));
    EXPECT_EQ(sim.value("lightbulb", "Hue"), Value(90.0));
}

}  // namespace
}  // namespace hometest
