// Integer characteristics keep their values exactly, from the description file through the
// device, reads, writes, notifications and homes.json, at the edges of every integer format.
#include <fstream>
#include <limits>

#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "tests/platform/home/HomeTestSupport.h"

namespace hometest {
namespace {

// Sends integers at and around the limits of their formats through a simulated accessory and
// checks that none is rounded, clipped or turned into a double. The fixture writes an accessory
// file into its own folder, resets the simulator to that folder and pairs the accessory into a
// home. The tests then compare what the framework reports with the expected numbers and with what
// the simulator holds, and the last one rebuilds the manager to see what was saved. Large values
// matter here: as a double, 18446744073709551615 would round to 18446744073709551616.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// One vendor characteristic per integer format, each starting at its format's maximum.
const char* kIntegersAccessory = R"({
  "name": "Integer Gauge", "category": "Sensor", "setupCode": "123-45-678", "transports": ["ip"],
  "services": [{"type": "TemperatureSensor", "characteristics": [
    {"type": "CurrentTemperature", "value": 20.0},
    {"type": "vendor.u8",  "format": "uint8",  "properties": ["readable", "writable", "notify"], "value": 255},
    {"type": "vendor.u16", "format": "uint16", "properties": ["readable", "writable", "notify"], "value": 65535},
    {"type": "vendor.u32", "format": "uint32", "properties": ["readable", "writable", "notify"], "value": 4294967295},
    {"type": "vendor.u64", "format": "uint64", "properties": ["readable", "writable", "notify"], "value": 18446744073709551615},
    {"type": "vendor.i32", "format": "int",    "properties": ["readable", "writable", "notify"], "value": 2147483647},
    {"type": "vendor.limited", "format": "uint64", "properties": ["readable", "writable"],
     "minimumValue": 9007199254740992, "maximumValue": 9007199254740994, "stepValue": 2, "value": 9007199254740992}
  ]}]
})";

// Takes the signed and the unsigned kind alike and turns down a floating value. The tests ask this
// beside comparing, so that a number which merely compares equal is not enough.
bool isExactInteger(const Value& v) { return v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Unsigned; }

class IntegerFormatsTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        folder = dataRoot.path() / "integer-accessories";
        std::filesystem::create_directories(folder);
        // The stem of this file name, gauge, is the identifier used with the simulator from here
        // on. The temporary stream closes with the statement, so the file is complete before
        // reset.
        std::ofstream(folder / "gauge.json") << kIntegersAccessory;
        AccessorySimulator::shared().reset(folder);
        ASSERT_TRUE(AccessorySimulator::shared().description("gauge")) << "the test accessory did not load";
        home = addHome("Numbers");
        gauge = pair(home, "Integer Gauge", "gauge");
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests can
        // use gauge without checking it.
        ASSERT_TRUE(gauge);
    }
    // Returns the first match over all services in order, or null when no characteristic has the
    // type.
    std::shared_ptr<DXCharacteristic> of(const std::shared_ptr<DXAccessory>& a, const std::string& type) {
        for (const auto& s : a->services()) {
            for (const auto& c : s->characteristics()) {
                if (c->characteristicType() == type) return c;
            }
        }
        return nullptr;
    }
    // Waits for the answer but does not judge it, as some callers expect a refusal. ASSERT cannot
    // be used in a function that returns a value, hence EXPECT.
    std::shared_ptr<Outcome> write(const std::shared_ptr<DXCharacteristic>& c, const Value& v) {
        auto o = outcome();
        c->writeValue(v, o->completion(o));
        EXPECT_TRUE(await(o, "write"));
        return o;
    }
    // The handler brings only an error, so the value is taken from the characteristic after the
    // read has finished.
    Value read(const std::shared_ptr<DXCharacteristic>& c) {
        auto o = outcome();
        c->readValueWithCompletionHandler(o->completion(o));
        EXPECT_TRUE(await(o, "read"));
        EXPECT_FALSE(o->error);
        return c->value();
    }
    std::filesystem::path folder;
    std::shared_ptr<DXHome> home;
    std::shared_ptr<DXAccessory> gauge;
};

TEST_F(IntegerFormatsTest, FileValuesReadBackExactly) {
    // The same numbers as in the accessory file; the test has written nothing yet, so this covers
    // the way from file to read alone.
    const std::pair<const char*, Value> initial[] = {
        {"vendor.u8", Value(255)},           {"vendor.u16", Value(65535)},
        {"vendor.u32", Value(4294967295LL)}, {"vendor.u64", Value(kU64Max)},
        {"vendor.i32", Value(2147483647)},   {"vendor.limited", Value(9007199254740992LL)},
    };
    for (const auto& [type, expected] : initial) {
        SCOPED_TRACE(type);
        auto c = of(gauge, type);
        ASSERT_TRUE(c);
        Value v = read(c);
        EXPECT_TRUE(isExactInteger(v)) << v.description();
        EXPECT_EQ(v, expected) << v.description();
    }
}

TEST_F(IntegerFormatsTest, EdgesOfEveryFormatAreKeptOrRefused) {
    struct Case {
        const char* type;
        Value value;
        std::optional<std::int64_t> refusal;  // nothing: written and read back exactly
    };
    // The rows share one device, so each starts from what the rows before it left. The three
    // refusals differ: past a limit, 7.5 for an integer format, and off the step. 9007199254740995
    // is both past the maximum and off the step, and the range error is the one expected.
    const Case cases[] = {
        {"vendor.u8", Value(0), std::nullopt},
        {"vendor.u8", Value(255), std::nullopt},
        {"vendor.u8", Value(256), DXErrorValueOutOfRange},
        {"vendor.u8", Value(-1), DXErrorValueOutOfRange},
        {"vendor.u16", Value(0), std::nullopt},
        {"vendor.u16", Value(65535), std::nullopt},
        {"vendor.u16", Value(65536), DXErrorValueOutOfRange},
        {"vendor.u32", Value(0), std::nullopt},
        {"vendor.u32", Value(4294967295LL), std::nullopt},
        {"vendor.u32", Value(4294967296LL), DXErrorValueOutOfRange},
        {"vendor.u64", Value(0), std::nullopt},
        {"vendor.u64", Value(9007199254740993ULL), std::nullopt},  // 2^53 + 1: no double holds it
        {"vendor.u64", Value(kU64Max), std::nullopt},
        {"vendor.u64", Value(kU64Max - 1), std::nullopt},
        {"vendor.u64", Value(18446744073709551616.0), DXErrorValueOutOfRange},  // 2^64, as a whole double
        {"vendor.u64", Value(-1), DXErrorValueOutOfRange},
        {"vendor.i32", Value(std::numeric_limits<std::int32_t>::min()), std::nullopt},
        {"vendor.i32", Value(std::numeric_limits<std::int32_t>::max()), std::nullopt},
        {"vendor.i32", Value(2147483648LL), DXErrorValueOutOfRange},
        {"vendor.i32", Value(-2147483649LL), DXErrorValueOutOfRange},
        {"vendor.i32", Value(7.5), DXErrorInvalidValueType},
        {"vendor.limited", Value(9007199254740994ULL), std::nullopt},
        {"vendor.limited", Value(9007199254740993ULL), DXErrorInvalidValue},  // off the step of 2
        {"vendor.limited", Value(9007199254740995ULL), DXErrorValueOutOfRange},
    };
    auto& sim = AccessorySimulator::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value.description());
        auto characteristic = of(gauge, c.type);
        ASSERT_TRUE(characteristic);
        // Taken from the simulator itself, not through the framework. In the uint8 row with 256 it
        // is 255, written by the row before.
        Value before = *sim.value("gauge", c.type);
        auto o = write(characteristic, c.value);
        // A refused write must also leave the device as it was.
        if (c.refusal) {
            EXPECT_EQ(o->code(), *c.refusal);
            EXPECT_EQ(*sim.value("gauge", c.type), before);
            continue;
        }
        ASSERT_FALSE(o->error) << o->error->localizedDescription();
        // Checked on the device first and then through a read, so a failure tells which direction
        // lost the value.
        Value onDevice = *sim.value("gauge", c.type);
        EXPECT_TRUE(isExactInteger(onDevice)) << onDevice.description();
        EXPECT_EQ(onDevice, c.value) << onDevice.description();
        Value back = read(characteristic);
        EXPECT_TRUE(isExactInteger(back)) << back.description();
        EXPECT_EQ(back, c.value) << back.description();
    }
}

TEST_F(IntegerFormatsTest, NotificationsAndHomesFileKeepUnsignedValuesExactly) {
    auto delegate = std::make_shared<AccessoryDelegate>();
    gauge->setDelegate(delegate);
    auto u64 = of(gauge, "vendor.u64");
    auto o = outcome();
    u64->enableNotification(true, o->completion(o));
    ASSERT_TRUE(await(o, "enable"));
    // Differs from the starting maximum, so it is a real change, and no double holds it: just
    // below 2^64 doubles are 2048 apart.
    ASSERT_TRUE(AccessorySimulator::shared().changeValue("gauge", "vendor.u64", Value(kU64Max - 2)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate->count.load() == 1; }, "change reported"));
    {
        std::lock_guard lock(delegate->m);
        EXPECT_EQ(delegate->updates.at(0).second, Value(kU64Max - 2)) << delegate->updates.at(0).second.description();
    }

    // A scene that writes the largest uint64 survives a restart.
    std::shared_ptr<DXActionSet> set;
    // The callback assigns `set` before it stores the flag, so once the wait sees true, `set` is
    // ready to read.
    auto made = std::make_shared<std::atomic<bool>>(false);
    home->addActionSetWithName("Max", [&set, made](std::shared_ptr<DXActionSet> s, std::optional<Error>) {
        set = s;
        made->store(true);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return made->load(); }, "action set"));
    ASSERT_TRUE(set);
    auto added = outcome();
    set->addAction(std::make_shared<DXCharacteristicWriteAction>("A-max", u64, Value(kU64Max)),
                   added->completion(added));
    ASSERT_TRUE(await(added, "action"));

    // Lets go of the test's own references to the old objects, then drains the queue, so that the
    // restart does not run beside leftovers of the first manager.
    set.reset(), u64.reset(), gauge.reset(), home.reset(), delegate.reset();
    drainFrameworkQueue();
    manager.reset();
    // The same folder is passed again, because the gauge's file was written there.
    AccessorySimulator::shared().reset(folder);
    managerDelegate = std::make_shared<ManagerDelegate>();
    manager = DXHomeManager::make(managerDelegate);
    ASSERT_TRUE(testsupport::waitUntil([&] { return managerDelegate->updates.load() == 1; }, "homes reloaded"));
    auto actions = manager->homes().at(0)->actionSets().at(0)->actions();
    ASSERT_EQ(actions.size(), 1u);
    auto write = std::dynamic_pointer_cast<DXCharacteristicWriteAction>(actions[0]);
    ASSERT_TRUE(write);
    EXPECT_TRUE(isExactInteger(write->targetValue())) << write->targetValue().description();
    EXPECT_EQ(write->targetValue(), Value(kU64Max)) << write->targetValue().description();
}

}  // namespace
}  // namespace hometest
