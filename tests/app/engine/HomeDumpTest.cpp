// The engine's read-only view of the test home: text dumps, the accessory layout and the bridge
// questions, over a home built through the simulator's framework.
#include <limits>

#include "app/engine/EngineOperations.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXActionSet.h"
#include "platform/home/DXCharacteristicWriteAction.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXEventTrigger.h"
#include "platform/home/DXRoom.h"
#include "platform/home/DXServiceGroup.h"
#include "platform/home/DXTimerTrigger.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/DXZone.h"
#include "tests/app/engine/EngineHomeSupport.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace enginetest {
namespace {

using namespace platform::home;
using platform::foundation::Array;
using platform::foundation::Date;
using vetrix::VTDDomora;
namespace text = platform::foundation::text;
namespace locale = platform::foundation::locale;

// Every occurrence of each key replaced by its value.
std::string filled(std::string golden, const std::vector<std::pair<std::string, std::string>>& values) {
    // The pairs are applied in turn, so a later key is also replaced inside text that an earlier
    // value brought in. Within one pair the search resumes behind the inserted value: in
    // "a{x}b{x}" with "Q" for "{x}", the first hit is at 1 and the next search starts at 2. A
    // value that contains its own key thus cannot loop, but a key must not be empty, as it would
    // be found everywhere.
    for (const auto& [key, value] : values) {
        for (auto at = golden.find(key); at != std::string::npos; at = golden.find(key, at + value.size()))
            golden.replace(at, key.size(), value);
    }
    return golden;
}

// Pins the locale and the device's time zone on top of the paired accessory setup, because the
// dumps print dates in the device's zone and the expected texts are fixed strings.
class HomeDumpTest : public PairedAccessoryFixture {
protected:
    void SetUp() override {
        PairedAccessoryFixture::SetUp();
        locale::setLocaleOverride("en_US_POSIX");
        // Berlin differs from the UTC and New York zones of the triggers, so a date printed in the
        // wrong zone would not match.
        locale::setTimeZoneOverride("Europe/Berlin");
    }
};

// Builds a home with one or more of each kind of object, then compares the complete dump. Each
// change made before the dump leaves a visible mark in it, such as an enabled trigger or a single
// value that was read.
TEST_F(HomeDumpTest, GoldenDumpOfASmallHome) {
    // Pairing the bridge also brings in its switch and its temperature sensor, so two pairings
    // give four accessories.
    useAccessories({"bridge", "lightbulb"}, {});
    auto bridge = pair("bridge");
    auto bulb = pair("lightbulb");
    ASSERT_TRUE(bridge && bulb);
    auto light = engine().findServiceWithType(DXServiceTypeLightbulb, bulb);
    auto brightness = characteristicOf(bulb, DXCharacteristicTypeBrightness);
    ASSERT_TRUE(light && brightness);
    auto kitchen = madeBy<DXRoom>([&](auto done) { home->addRoomWithName("Kitchen", done); }, "room");
    auto upstairs = madeBy<DXZone>([&](auto done) { home->addZoneWithName("Upstairs", done); }, "zone");
    auto lights = madeBy<DXServiceGroup>([&](auto done) { home->addServiceGroupWithName("Lights", {light}, done); },
                                         "service group");
    auto evening = madeBy<DXActionSet>([&](auto done) { home->addActionSetWithName("Evening", done); }, "action set");
    ASSERT_TRUE(kitchen && upstairs && lights && evening);
    ASSERT_FALSE(completedBy(
        [&](auto done) {
            // The action writes 30 while the characteristic itself reads 80, so the dump shows
            // whether an action line prints its target value or the current one.
            evening->addAction(std::make_shared<DXCharacteristicWriteAction>(text::uuidString(), brightness, Value(30)),
                               done);
        },
        "write action"));
    DateComponents daily;
    // One day is printed as a repeat interval of 24 x 60 = 1440 minutes; the trigger without a
    // recurrence prints 0.
    daily.day = 1;
    // Both timers share one instant, 18:30 UTC, and both lines show 19:30 because the date is
    // printed in Berlin time. The trigger's own zone is just named beside it.
    auto once = std::make_shared<DXTimerTrigger>(text::uuidString(), "Once", Date{1797532200}, "UTC", std::nullopt);
    auto everyDay = std::make_shared<DXTimerTrigger>(text::uuidString(), "Every day", Date{1797532200},
                                                     "America/New_York", daily);
    // An event trigger with no events, just a sunset predicate. Its entry in the dump has no date
    // line, and neither the predicate nor the lack of events is printed.
    auto dusk = std::make_shared<DXEventTrigger>(
        text::uuidString(), "Dusk", std::vector<std::shared_ptr<DXEvent>>{},
        DXEventTrigger::predicateForEvaluatingTriggerOccurringAfterSignificantEvent(DXSignificantEventSunset,
                                                                                    std::nullopt));
    for (const auto& trigger : std::vector<std::shared_ptr<DXTrigger>>{once, everyDay, dusk})
        ASSERT_FALSE(completedBy([&](auto done) { home->addTrigger(trigger, done); }, trigger->name()));
    // Just this trigger is enabled, so one line says YES and the other two say NO.
    ASSERT_FALSE(completedBy([&](auto done) { everyDay->enable(true, done); }, "enable"));
    // The linked action set appears twice in the dump: once among the home's action sets and once
    // more below this trigger, with its write action each time.
    ASSERT_FALSE(completedBy([&](auto done) { dusk->addActionSet(evening, done); }, "link"));
    // Brightness is the one characteristic the test reads, so it alone has a value in the dump,
    // 80. The others stay "(null)".
    ASSERT_FALSE(completedBy([&](auto done) { brightness->readValueWithCompletionHandler(done); }, "read"));
    std::shared_ptr<DXAccessory> bridgedSwitch, sensor;
    // The bridged accessories were not paired by themselves, so no pair() call returned them and
    // they are looked up by name.
    for (const auto& a : home->accessories()) {
        if (a->name() == "Bridged Switch") bridgedSwitch = a;
        if (a->name() == "Bridged Temperature Sensor") sensor = a;
    }
    ASSERT_TRUE(bridgedSwitch && sensor);
    // The setup may have logged; clearing here lets the final check speak for the dump alone.
    log.clear();

    // The expected order is home, rooms, zones, service groups, accessories, action sets,
    // triggers. An accessory is followed by its services, and each characteristic by its metadata
    // line. Texts in braces are placeholders for identifiers that are known after pairing and for
    // blocks that repeat. Limits are printed with two decimals even for an int format, as in "Max:
    // 100.00".
    const std::string golden = R"([ Home, name = Checks Home, primary : Yes]
[ Room, name = Default Room]
[ Room, name = Kitchen]
[ Zone, name = Upstairs]
[ (SG), name = Lights ]
[ (SV), Accessory = Vetrix Lightbulb, type = 00000203-0000-1000-8000-00D4A7C35E19 ]
[ (AC), name = Vetrix Bridge, uuid = {bridge}, reachable : Yes, type = bridge, room = Default Room]
[ Bridged accessory identifier = {switch} ]
[ Bridged accessory identifier = {sensor} ]
{information Vetrix Bridge}{hardware}[ (AC), name = Bridged Switch, uuid = {switch}, reachable : Yes, type = bridged, room = Default Room]
{information Bridged Switch}[ (SV), type = 00000207-0000-1000-8000-00D4A7C35E19, name = Switch]
[ (CH), type = 00000114-0000-1000-8000-00D4A7C35E19, properties = RW, value = (null) ]
[ (MD) Format: bool ]
[ (CH), type = 00000111-0000-1000-8000-00D4A7C35E19, properties = RO, value = (null) ]
[ (MD) Format: string, Max length: 64 ]
[ (AC), name = Bridged Temperature Sensor, uuid = {sensor}, reachable : Yes, type = bridged, room = Default Room]
{information Bridged Temperature Sensor}[ (SV), type = 00000215-0000-1000-8000-00D4A7C35E19, name = Temperature]
[ (CH), type = 00000108-0000-1000-8000-00D4A7C35E19, properties = RO, value = (null) ]
[ (MD) Format: float, Units: celsius, Min: 0.00, Max: 100.00, Step: 0.10 ]
[ (CH), type = 0000012F-0000-1000-8000-00D4A7C35E19, properties = RO, value = (null) ]
[ (MD) Format: bool ]
[ (CH), type = 00000111-0000-1000-8000-00D4A7C35E19, properties = RO, value = (null) ]
[ (MD) Format: string, Max length: 64 ]
[ (AC), name = Vetrix Lightbulb, uuid = {bulb}, reachable : Yes, type = standalone, room = Default Room]
{information Vetrix Lightbulb}{hardware}[ (SV), type = 00000203-0000-1000-8000-00D4A7C35E19, name = Light]
[ (CH), type = 00000114-0000-1000-8000-00D4A7C35E19, properties = RW, value = (null) ]
[ (MD) Format: bool ]
[ (CH), type = 00000102-0000-1000-8000-00D4A7C35E19, properties = RW, value = 80 ]
[ (MD) Format: int, Units: percentage, Min: 0.00, Max: 100.00, Step: 1.00 ]
[ (CH), type = 0000010A-0000-1000-8000-00D4A7C35E19, properties = RW, value = (null) ]
[ (MD) Format: float, Units: arcdegrees, Min: 0.00, Max: 360.00, Step: 1.00 ]
[ (CH), type = 00000117-0000-1000-8000-00D4A7C35E19, properties = RW, value = (null) ]
[ (MD) Format: float, Units: percentage, Min: 0.00, Max: 100.00, Step: 1.00 ]
[ (CH), type = 00000111-0000-1000-8000-00D4A7C35E19, properties = RO, value = (null) ]
[ (MD) Format: string, Max length: 64 ]
[ (AS), name = Evening, numActions = 1 ]
[ (WA), Accessory = Vetrix Lightbulb, service = Light, characteristic = 00000102-0000-1000-8000-00D4A7C35E19, value = 30 ]
[ (TT), name = Once, enabled = NO ]
[ (DATE), initial fire date = 12/17/2026 19:30:00, time zone = UTC, repeat interval = 0 minutes ]
[ (TT), name = Every day, enabled = YES ]
[ (DATE), initial fire date = 12/17/2026 19:30:00, time zone = America/New_York, repeat interval = 1440 minutes ]
[ (TR), name = Dusk, enabled = NO ]
[ (AS), name = Evening, numActions = 1 ]
[ (WA), Accessory = Vetrix Lightbulb, service = Light, characteristic = 00000102-0000-1000-8000-00D4A7C35E19, value = 30 ]
)";
    // The Information service of each accessory, none of it read: Identify, then Manufacturer,
    // Model, Name, Serial Number and Firmware Version (and Hardware Version where given).
    const auto information = [](const std::string& name) {
        // The service carries the accessory's own name, so the name is the one part that differs
        // between the four accessories. Identify is write-only, hence the separate first entry
        // with WO.
        std::string text = "[ (SV), type = 00000200-0000-1000-8000-00D4A7C35E19, name = " + name +
                           "]\n[ (CH), type = 0000010B-0000-1000-8000-00D4A7C35E19, properties = WO, value = (null) ]\n"
                           "[ (MD) Format: bool ]\n";
        // The order of this list is the order of the lines in the dump. The hardware version is
        // not in it, because the two bridged accessories have none; the golden text adds it by its
        // own placeholder.
        for (const char* type : {"00000020", "00000021", "00000111", "00000030", "00000052"})
            text += std::string("[ (CH), type = ") + type + "-0000-1000-8000-00D4A7C35E19, properties = RO, value = "
                    "(null) ]\n[ (MD) Format: string, Max length: 64 ]\n";
        return text;
    };
    // The information blocks contain none of the placeholders, so the order of these pairs makes
    // no difference.
    EXPECT_EQ(engine().dumpAll(),
              filled(golden, {{"{bridge}", bridge->uniqueIdentifier()},
                              {"{switch}", bridgedSwitch->uniqueIdentifier()},
                              {"{sensor}", sensor->uniqueIdentifier()},
                              {"{bulb}", bulb->uniqueIdentifier()},
                              {"{information Vetrix Bridge}", information("Vetrix Bridge")},
                              {"{information Bridged Switch}", information("Bridged Switch")},
                              {"{information Bridged Temperature Sensor}", information("Bridged Temperature Sensor")},
                              {"{information Vetrix Lightbulb}", information("Vetrix Lightbulb")},
                              {"{hardware}", "[ (CH), type = 00000140-0000-1000-8000-00D4A7C35E19, properties = RO, "
                                             "value = (null) ]\n[ (MD) Format: string, Max length: 64 ]\n"}}));
    // The dump read nothing on the way (what was never read still shows no value) and logged nothing.
    EXPECT_TRUE(generalLines().empty()) << ::testing::PrintToString(generalLines());
}


TEST_F(HomeDumpTest, NoHomesDumpNothingAndAnEmptyHomeIsTwoLines) {
    EXPECT_EQ(engine().dumpAll(), "");  // no home manager yet
    // A manager without homes gives the same empty text as no manager at all.
    startHomeManager();
    EXPECT_EQ(engine().dumpAll(), "");
    auto empty = addHomeNamed("Empty Home");
    ASSERT_TRUE(empty);
    // The room for the entire home is listed although nobody added it. Its name is taken from the
    // first home, and the expected text for the second home relies on both homes using the same
    // name for it.
    const std::string whole = "[ Room, name = " + empty->roomForEntireHome()->name() + "]\n";
    EXPECT_EQ(engine().dumpAll(), "[ Home, name = Empty Home, primary : Yes]\n" + whole);
    // The first home added is the primary one, so this one prints "primary : No".
    auto second = addHomeNamed("Second Home");
    // The zone is added before the room, yet the dump lists the room first: the order goes by
    // kind, not by creation.
    ASSERT_TRUE(madeBy<DXZone>([&](auto done) { second->addZoneWithName("Upstairs", done); }, "zone"));
    ASSERT_TRUE(madeBy<DXRoom>([&](auto done) { second->addRoomWithName("Attic", done); }, "room"));
    EXPECT_EQ(engine().dumpAll(), "[ Home, name = Empty Home, primary : Yes]\n" + whole +
                                      "[ Home, name = Second Home, primary : No]\n" + whole +
                                      "[ Room, name = Attic]\n[ Zone, name = Upstairs]\n");
    EXPECT_EQ(VTDDomora::dumpHome(nullptr), "");
}

// Calls dumpCharacteristic on objects made by hand, with no home or pairing, so that combinations
// of properties and metadata can be tried that the simulated accessories may not offer.
TEST_F(HomeDumpTest, CharacteristicLinesAndTheirMetadata) {
    DXCharacteristicMetadata floatExample;
    floatExample.format = "float";
    floatExample.units = "celsius";
    floatExample.minimumValue = Value(0);
    floatExample.maximumValue = Value(100);
    floatExample.stepValue = Value(0.5);
    // One item alone shows that missing items are left out completely, with no stray comma: "[
    // (MD) Max length: 64 ]".
    DXCharacteristicMetadata maxLengthOnly;
    maxLengthOnly.maxLength = 64;
    // Starts as a copy, so the format and units come from the example above and just the limits,
    // step, length and description are set anew.
    DXCharacteristicMetadata everything = floatExample;
    everything.minimumValue = Value(-40);
    // The largest unsigned 32-bit number. It must come out as 4294967295.00, neither negative nor
    // rounded.
    everything.maximumValue = Value(std::uint64_t{4294967295u});
    everything.stepValue = Value(0.1);
    // 4294967296 + 5 is cut to its low 32 bits, so the line says "Max length: 5".
    everything.maxLength = (std::int64_t{1} << 32) + 5;  // the low 32 bits
    everything.manufacturerDescription = "Vendor level";
    const std::vector<std::string> all = {DXCharacteristicPropertyReadable, DXCharacteristicPropertyWritable,
                                          DXCharacteristicPropertySupportsEventNotification};
    // The label depends on two properties: readable and writable give RW, readable alone RO,
    // writable alone WO, and neither gives "Error". Notifying and hidden do not change it.
    struct Case {
        const char* what;
        std::vector<std::string> properties;
        std::optional<DXCharacteristicMetadata> metadata;
        // A null value means that nothing is cached and is shown as "(null)". A cached true prints
        // as 1.
        Value cached;
        std::string line;      // the characteristic line's tail after "properties = "
        // Characteristics without metadata and those with empty metadata both expect the bare "[
        // (MD) ]" line.
        std::string metadataLine;
    };
    const Case cases[] = {
        {"readable, writable and notifying", all, floatExample, Value(21.5), "RW, value = 21.5",
         "[ (MD) Format: float, Units: celsius, Min: 0.00, Max: 100.00, Step: 0.50 ]\n"},
        {"readable", {DXCharacteristicPropertyReadable}, maxLengthOnly, Value(true), "RO, value = 1",
         "[ (MD) Max length: 64 ]\n"},
        {"writable, not read", {DXCharacteristicPropertyWritable}, DXCharacteristicMetadata{}, Value(),
         "WO, value = (null)", "[ (MD) ]\n"},
        {"only notifying", {DXCharacteristicPropertySupportsEventNotification}, std::nullopt, Value("on"),
         "Error, value = on", "[ (MD) ]\n"},
        {"every metadata item", {DXCharacteristicPropertyReadable, DXCharacteristicPropertyHidden}, everything,
         Value(), "RO, value = (null)",
         "[ (MD) Format: float, Units: celsius, Min: -40.00, Max: 4294967295.00, Step: 0.10, Max length: 5, "
         "Manufacturer Description: Vendor level ]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto characteristic =
            std::make_shared<DXCharacteristic>(text::uuidString(), 9, "T", c.properties, c.metadata, "Level");
        // A null value is not stored, which leaves the characteristic as one that was never read.
        if (!c.cached.isNull()) characteristic->setCachedValueInternal(c.cached);
        EXPECT_EQ(VTDDomora::dumpCharacteristic(characteristic),
                  "[ (CH), type = T, properties = " + c.line + " ]\n" + c.metadataLine);
    }
}

// Fire dates in the device's zone (Berlin here), the trigger's own zone beside it, and the repeat
// interval as the calendar adds it.
TEST_F(HomeDumpTest, TimerTriggerLines) {
    // Arguments run from month down to second, and {} leaves a part unset. So components({}, {},
    // 1, 30, {}) is an hour and a half, printed as 90 minutes.
    const auto components = [](std::optional<std::int64_t> month, std::optional<std::int64_t> day,
                               std::optional<std::int64_t> hour, std::optional<std::int64_t> minute,
                               std::optional<std::int64_t> second) {
        DateComponents c;
        c.month = month, c.day = day, c.hour = hour, c.minute = minute, c.second = second;
        return c;
    };
    // The expected interval is the distance from the fire date to the next one on the calendar, in
    // whole minutes; it is not a fixed length per unit.
    struct Case {
        const char* what;
        // Seconds since 1970 in UTC.
        double fireDate;
        std::string zone;
        std::optional<DateComponents> recurrence;
        std::string schedule;  // fire date, zone and minutes as the line shows them
    };
    const double december = 1797532200;  // 2026-12-17 18:30 UTC
    // Noon in Berlin. The next day's noon comes after the change to summer time, just 23 hours
    // later, so a daily repeat gives 23 x 60 = 1380 minutes instead of 1440.
    const double beforeSpring = 1806145200;  // 2027-03-27 11:00 UTC, the day before the clocks go forward
    // February 2027 has no 31st, so one month later is the 28th. That is 28 days, or 28 x 1440 =
    // 40320 minutes.
    const double endOfJanuary = 1801393200;  // 2027-01-31 11:00 UTC
    // The edges are cut or replaced, not refused: 119 seconds are one whole minute, a day count
    // too large for the calendar gives 0, and an empty zone name prints as "(null)".
    const Case cases[] = {
        {"no recurrence", december, "UTC", std::nullopt, "12/17/2026 19:30:00, time zone = UTC, repeat interval = 0"},
        {"daily", december, "America/New_York", components({}, 1, {}, {}, {}),
         "12/17/2026 19:30:00, time zone = America/New_York, repeat interval = 1440"},
        {"daily across the clock change", beforeSpring, "Europe/Berlin", components({}, 1, {}, {}, {}),
         "03/27/2027 12:00:00, time zone = Europe/Berlin, repeat interval = 1380"},
        {"an hour and a half", december, "UTC", components({}, {}, 1, 30, {}),
         "12/17/2026 19:30:00, time zone = UTC, repeat interval = 90"},
        {"119 seconds, truncated", december, "UTC", components({}, {}, {}, {}, 119),
         "12/17/2026 19:30:00, time zone = UTC, repeat interval = 1"},
        {"a month from the 31st", endOfJanuary, "UTC", components(1, {}, {}, {}, {}),
         "01/31/2027 12:00:00, time zone = UTC, repeat interval = 40320"},
        {"beyond the calendar", december, "UTC", components({}, std::numeric_limits<std::int64_t>::max(), {}, {}, {}),
         "12/17/2026 19:30:00, time zone = UTC, repeat interval = 0"},
        {"no zone", december, "", std::nullopt, "12/17/2026 19:30:00, time zone = (null), repeat interval = 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A trigger made by hand is not enabled, hence the "enabled = NO" that all cases expect.
        auto trigger = std::make_shared<DXTimerTrigger>(text::uuidString(), "Timer", Date{c.fireDate}, c.zone,
                                                        c.recurrence);
        EXPECT_EQ(VTDDomora::dumpTimerTrigger(trigger), "[ (TT), name = Timer, enabled = NO ]\n"
                                                        "[ (DATE), initial fire date = " +
                                                            c.schedule + " minutes ]\n");
    }
}

// A lamp whose Manufacturer characteristic is in its Information service and again in a later
// vendor service; its serial number is left out and its model is never read.
const std::string kLayoutLamp = R"({
  "name": "Layout Lamp", "category": "Lightbulb", "manufacturer": "Norvale Labs", "model": "LL-1",
  "serialNumber": "LL1-0001", "firmwareVersion": "1.0.0", "setupCode": "101-48-931", "transports": ["ip"],
  "informationOmits": ["SerialNumber"],
  "services": [
    {"type": "Lightbulb", "name": "Light", "primary": true, "characteristics": [
      {"type": "PowerState", "value": false}, {"type": "Brightness", "value": 80}]},
    {"type": "com.norvale.service.extras", "name": "Extras", "characteristics": [
      {"type": "Manufacturer", "value": "Second Maker"}]}]
})";

// The layout is built from values that are already cached, so the test decides by its reads which
// keys may appear, then compares the entry with the framework's own objects.
TEST_F(HomeDumpTest, AccessoryLayout) {
    useAccessories({}, {{"layout-lamp", kLayoutLamp}});
    auto lamp = pair("layout-lamp");
    ASSERT_TRUE(lamp);
    for (const auto& service : lamp->services()) {
        for (const auto& c : service->characteristics()) {
            // The model stays unread on purpose, to show that its key is then missing from the
            // layout. Write-only characteristics such as Identify have no value to read.
            if (c->characteristicType() == DXCharacteristicTypeModel || !c->hasProperty(DXCharacteristicPropertyReadable))
                continue;
            ASSERT_FALSE(completedBy([&](auto done) { c->readValueWithCompletionHandler(done); }, "read"));
        }
    }
    log.clear();

    // The home is "Checks Home"; the lookup accepts another case.
    const Array layout = engine().accessoryLayoutForHome("CHECKS HOME");
    ASSERT_EQ(layout.size(), 1u);
    // One entry per accessory in the home, and the lamp is the only one here.
    const Value& entry = layout[0];
    // Present: the name, the manufacturer of the last service walked, and the services.
    EXPECT_EQ(entry.count(), 3u) << entry.description();
    EXPECT_EQ(entry["name"], Value("Layout Lamp"));
    // Both manufacturer characteristics were read. The one in the Information service is met first
    // and the vendor service's value then replaces it.
    EXPECT_EQ(entry["acc_mfg"], Value("Second Maker"));
    const auto& services = *entry["services"].array();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(services.size(), lamp->services().size());
    for (std::size_t i = 0; i < services.size(); ++i) {
        // The layout keeps the order of the framework's services, so equal positions describe the
        // same service.
        const auto& s = lamp->services()[i];
        EXPECT_EQ(services[i]["uuid"], Value(s->uniqueIdentifier()));
        EXPECT_EQ(services[i]["service_type"], Value(s->serviceType()));
        EXPECT_EQ(services[i]["name"], Value(s->name()));
        EXPECT_EQ(services[i]["localized_description"], Value(s->localizedDescription()));
        EXPECT_EQ(services[i]["characteristics"].count(), s->characteristics().size());
    }
    auto brightness = characteristicOf(lamp, DXCharacteristicTypeBrightness);
    ASSERT_TRUE(brightness);
    // Position 0 is the Information service, which comes before the services listed in the lamp's
    // description, so Light is at 1. Within it Power State is at 0 and Brightness at 1.
    const auto& light = services[1];
    // The index is spelled as std::size_t because the same operator also takes keys. The whole
    // dictionary is compared, so an additional key would fail the check as well as a missing one.
    EXPECT_EQ(light["characteristics"][std::size_t{1}],
              Value::dictionary({{"uuid", brightness->uniqueIdentifier()},
                                 {"char_type", DXCharacteristicTypeBrightness},
                                 {"localized_description", brightness->localizedDescription()},
                                 {"properties", Value::array({"readable", "writable", "notify"})},
                                 {"constraints", Value::dictionary({{"min", 0},
                                                                    {"max", 100},
                                                                    {"step", 1},
                                                                    {"units", "percentage"},
                                                                    {"format", "int"}})}}));
    // Only what the metadata describes: a Power State has a format alone.
    auto powerState = light["characteristics"][std::size_t{0}];
    // With no limits, step or units in the metadata, those keys are absent rather than null.
    EXPECT_EQ(powerState["constraints"], Value::dictionary({{"format", "bool"}}));

    // An unknown home and an absent name both give an empty list, and the check below shows that
    // neither is logged. Removing an unknown home, by contrast, does log a line.
    EXPECT_TRUE(engine().accessoryLayoutForHome("Nowhere").empty());
    EXPECT_TRUE(engine().accessoryLayoutForHome(std::nullopt).empty());
    EXPECT_TRUE(generalLines().empty()) << ::testing::PrintToString(generalLines());
}

// A bridged accessory is found in steps: the name leads to an identifier in the pairing record,
// the identifier to an accessory of the given home, and that accessory to its bridge. The cases
// break these steps one at a time.
TEST_F(HomeDumpTest, BridgeQuestionsAnswerForNamesOfThePairingRecord) {
    useAccessories({"bridge", "lightbulb"}, {});
    auto bridge = pair("bridge");
    auto bulb = pair("lightbulb");
    ASSERT_TRUE(bridge && bulb);
    std::shared_ptr<DXAccessory> bridgedSwitch;
    for (const auto& a : home->accessories()) {
        if (a->name() == "Bridged Switch") bridgedSwitch = a;
    }
    ASSERT_TRUE(bridgedSwitch);
    // The record uses a name of its own, different from the framework's "Bridged Switch", so that
    // a lookup by the framework's name can be told apart.
    engine().setPairedUniqueID("My Switch", bridgedSwitch->uniqueIdentifier());
    // A recorded name whose fresh identifier belongs to no accessory in the home.
    engine().setPairedUniqueID("Ghost", text::uuidString());
    log.clear();

    struct Case {
        std::optional<std::string> accessory;
        std::optional<std::string> home;
        bool bridged;
        // Expected to be empty exactly when `bridged` is false; both questions are asked for each
        // case so that they cannot disagree.
        std::string bridge;
    };
    const Case cases[] = {
        {"My Switch", kHomeName, true, "Vetrix Bridge"},
        {"My Switch", "checks home", true, "Vetrix Bridge"},
        {"My Switch", "Nowhere", false, ""},
        {"My Switch", std::nullopt, false, ""},
        // Bridged, but not under that name in the pairing record.
        {"Bridged Switch", kHomeName, false, ""},
        {"Vetrix Lightbulb", kHomeName, false, ""},
        {"Vetrix Bridge", kHomeName, false, ""},
        {"Ghost", kHomeName, false, ""},
        {std::nullopt, kHomeName, false, ""},
    };
    for (const auto& c : cases) {
        // The trace names both inputs, with "(absent)" for a missing one, because several cases
        // share the same accessory or the same home.
        SCOPED_TRACE(c.accessory.value_or("(absent)") + " in " + c.home.value_or("(absent)"));
        EXPECT_EQ(engine().isAccessoryBridged(c.accessory, c.home), c.bridged);
        EXPECT_EQ(engine().bridgeForAccessory(c.accessory, c.home), c.bridge);
    }
    EXPECT_TRUE(generalLines().empty()) << ::testing::PrintToString(generalLines());
}

// Runs the same questions through EngineOperations, by selector and with untyped arguments, and
// expects the answers a direct call gives.
TEST_F(HomeDumpTest, StepsByNameAnswerTheTextListOrBoolean) {
    useAccessories({"bridge"}, {});
    auto bridge = pair("bridge");
    ASSERT_TRUE(bridge);
    auto bridged = bridge->uniqueIdentifiersForBridgedAccessories();
    // The list is optional and may be empty, so both are ruled out before front() is used.
    ASSERT_TRUE(bridged && !bridged->empty());
    // Which of the two bridged accessories comes first does not matter here, as both have the same
    // bridge.
    engine().setPairedUniqueID("My Switch", bridged->front());
    auto& operations = vetrix::EngineOperations::shared();
    struct Case {
        const char* selector;
        vetrix::EngineOperations::Arguments arguments;
        Value value;
    };
    // The expected dump and layout are taken from direct calls while this table is built, before
    // the first invoke. This works as long as none of the steps changes the home.
    const Case cases[] = {
        {"dumpAll", {}, Value(engine().dumpAll())},
        {"accessoryLayoutForHome:", {Value(kHomeName)}, Value(engine().accessoryLayoutForHome(kHomeName))},
        {"accessoryLayoutForHome:", {Value()}, Value(Array{})},
        {"isAccessoryBridged:forHome:", {Value("My Switch"), Value(kHomeName)}, Value(true)},
        {"isAccessoryBridged:forHome:", {Value("Vetrix Bridge"), Value(kHomeName)}, Value(false)},
        {"bridgeForAccessory:forHome:", {Value("My Switch"), Value(kHomeName)}, Value("Vetrix Bridge")},
        {"bridgeForAccessory:forHome:", {Value("My Switch"), Value(7)}, Value("")},
    };
    // Null and mistyped arguments are part of the table: a null home gives an empty list, and the
    // number 7 in place of a home name gives an empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        auto answer = operations.invoke(c.selector, engine(), c.arguments);
        // Both levels are checked before the answer is used: first that invoke returned something,
        // then that it holds a result.
        ASSERT_TRUE(answer && *answer);
        // A false, empty or not-found answer still counts as passed. The step succeeds by
        // answering, and the response carries the answer itself.
        EXPECT_TRUE((*answer)->didPass());
        EXPECT_EQ((*answer)->response(), c.value);
    }
    EXPECT_EQ(engine().accessoryLayoutForHome(kHomeName).size(), 3u);  // the bridge and its two accessories
}

}  // namespace
}  // namespace enginetest
