// Collection of characteristics by properties, lookups by type and the target characteristics.
#include <gtest/gtest.h>

#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/engine/CheckAccessories.h"
#include "tests/app/engine/PairedAccessoryFixture.h"

namespace {

using namespace enginetest;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Value;
using vetrix::VTDDomora;
namespace types = platform::home;

// The three properties the cases combine. In the accessory JSON they are spelled "readable",
// "writable" and "notify".
const std::string kRead = types::DXCharacteristicPropertyReadable;
const std::string kWrite = types::DXCharacteristicPropertyWritable;
const std::string kNotify = types::DXCharacteristicPropertySupportsEventNotification;

// Keeps the list's order and any repeats, so comparing the result with an expected vector checks
// sequence and duplicates as well as membership.
std::vector<std::string> typesOf(const VTDDomora::CharacteristicList& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c->characteristicType());
    return out;
}

class CollectionTest : public PairedAccessoryFixture {};

// "With" demands every listed property. "Without" is its complement: lacking one of them is
// enough, so read-only Name counts as without readable and writable. Every characteristic
// satisfies the empty set, hence all four for "with" and none for "without". Neither vendor type
// is expected in any case, not even the one that holds every property.
TEST_F(CollectionTest, CollectingTakesPlatformCharacteristicsOutsideTheInformationService) {
    useAccessories({}, {{"checks-switch", checkaccessories::kMixedSwitch}});
    auto accessory = pair("checks-switch");
    ASSERT_TRUE(accessory);
    const std::string power = types::DXCharacteristicTypePowerState, name = types::DXCharacteristicTypeName,
                      brightness = types::DXCharacteristicTypeBrightness, hue = types::DXCharacteristicTypeHue;
    // The switch service: Power State (read, write, notify), Name (read), Brightness (write),
    // Hue (notify) and two vendor characteristics, one with every property.
    struct Case {
        const char* what;
        // Chooses the call: true collects with the properties, false without them.
        bool with;
        VTDDomora::PropertySet properties;
        // Expected types in the order the service declares them. An empty vector also means the
        // call must report a failure.
        std::vector<std::string> collected;
    };
    const Case cases[] = {
        {"with the empty set", true, {}, {power, name, brightness, hue}},
        {"with readable", true, {kRead}, {power, name}},
        {"with writable", true, {kWrite}, {power, brightness}},
        {"with notify", true, {kNotify}, {power, hue}},
        {"with readable and writable", true, {kRead, kWrite}, {power}},
        {"order and repeats do not matter", true, {kWrite, kRead, kWrite}, {power}},
        {"without readable and writable: read-only, write-only and notify-only", false, {kRead, kWrite},
         {name, brightness, hue}},
        {"without readable", false, {kRead}, {brightness, hue}},
        {"without the empty set: nothing", false, {}, {}},
    };
    for (const auto& c : cases) {
        // A fresh list for each case: the call appends, and it fails only when the list ends
        // empty, so leftovers from an earlier case would hide an expected failure.
        VTDDomora::CharacteristicList list;
        const auto result = c.with ? engine().collectCharacteristicWithProperties(c.properties, accessory, list)
                                   : engine().collectCharacteristicWithoutProperties(c.properties, accessory, list);
        EXPECT_EQ(typesOf(list), c.collected) << c.what;
        // The returned optional holds a failure response; success is an empty optional. It must
        // therefore have a value exactly when nothing was collected.
        EXPECT_EQ(result.has_value(), c.collected.empty()) << c.what;
        if (c.with) {
            // The single lookup must agree with the head of the collected list. It has no
            // "without" counterpart here, so those cases skip it.
            auto first = engine().findFirstCharacteristicWithProperties(c.properties, accessory);
            EXPECT_EQ(first ? first->characteristicType() : "", c.collected.empty() ? "" : c.collected.front())
                << c.what;
        }
    }
    // The lookup by type walks every service, the Information service and vendor types too.
    auto infoName = engine().findACharacteristicsByCharType(name, accessory);
    ASSERT_TRUE(infoName);
    // Both the Information service and the Switch service hold a Name. This lookup returns the
    // Information one, which collecting leaves out.
    EXPECT_EQ(infoName->service()->serviceType(), types::DXServiceTypeAccessoryInformation);
    auto vendor = engine().findACharacteristicsByCharType(std::string("com.norvale.characteristic.all"), accessory);
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->localizedDescription(), "Everything");
    // Types are matched with regard to case: ".ALL" does not find ".all".
    EXPECT_FALSE(engine().findACharacteristicsByCharType(std::string("com.norvale.characteristic.ALL"), accessory));
    EXPECT_FALSE(engine().findACharacteristicsByCharType(std::nullopt, accessory));
}

// The accessory has no platform characteristic outside its Information service, so nothing can be
// added to the list. The outcome then depends only on whether the list held something before the
// call.
TEST_F(CollectionTest, OnlyAnEmptyListFails) {
    useAccessories({}, {{"vendor-only", checkaccessories::kVendorOnly}, {"checks-switch", checkaccessories::kMixedSwitch}});
    auto vendorOnly = pair("vendor-only");
    auto other = pair("checks-switch");
    ASSERT_TRUE(vendorOnly && other);
    // Taken from the second accessory, so it cannot be confused with anything collected from the
    // vendor-only one.
    auto prefilled = characteristicOf(other, types::DXCharacteristicTypePowerState);
    struct Case {
        const char* what;
        bool with;
        bool prefilled;
    };
    const Case cases[] = {
        {"with readable, empty list", true, false},
        {"without writable, empty list", false, false},
        {"with readable, list already holding one", true, true},
        {"without writable, list already holding one", false, true},
    };
    for (const auto& c : cases) {
        VTDDomora::CharacteristicList list;
        if (c.prefilled) list.push_back(prefilled);
        // The vendor characteristic Level is readable, so the "with" cases would pick it up if
        // vendor types counted.
        const auto result = c.with ? engine().collectCharacteristicWithProperties({kRead}, vendorOnly, list)
                                   : engine().collectCharacteristicWithoutProperties({kWrite}, vendorOnly, list);
        // One or zero, the same as before the call: nothing is added and nothing already held is
        // removed.
        EXPECT_EQ(list.size(), c.prefilled ? 1u : 0u) << c.what;
        if (c.prefilled) {
            EXPECT_FALSE(result) << c.what;
            // Success leaves the optional empty, so the checks below, which dereference it, apply
            // only to the failing cases.
            continue;
        }
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->response(), Value("Did not find characteristic with specified properties.")) << c.what;
        ASSERT_TRUE(result->error()) << c.what;
        EXPECT_EQ(result->error()->domain, "DomoraCert") << c.what;
        EXPECT_EQ(result->error()->code, 1) << c.what;
    }
    // Even the empty set, which any eligible characteristic would satisfy, gives null here; this
    // lookup has no error to return.
    EXPECT_FALSE(engine().findFirstCharacteristicWithProperties({}, vendorOnly));
}

// An unresolved home or accessory name ends the call quietly: no failure response comes back,
// unlike collecting from a known accessory into a list that stays empty.
TEST_F(CollectionTest, CollectingByNamesLeavesTheListAloneWhenHomeOrAccessoryIsUnknown) {
    useAccessories({}, {{"checks-switch", checkaccessories::kMixedSwitch}});
    auto accessory = pair("checks-switch");
    ASSERT_TRUE(accessory);
    // Hue is notify-only, so collecting readable characteristics cannot add it a second time and
    // the expected counts stay unambiguous.
    auto held = characteristicOf(accessory, types::DXCharacteristicTypeHue);
    struct Case {
        const char* what;
        std::optional<std::string> accessoryName;
        std::optional<std::string> homeName;
        std::size_t listed;  // after the call, from one held before
    };
    // With both names known the count is 3: the held Hue plus the readable Power State and Name.
    // In the other cases it stays at the one held.
    const Case cases[] = {
        {"unknown home", "Checks Switch", "No Such Home", 1},
        {"no home name", "Checks Switch", std::nullopt, 1},
        {"a name never paired", "Vetrix Lightbulb", kHomeName, 1},
        {"no accessory name", std::nullopt, kHomeName, 1},
        {"both known", "Checks Switch", kHomeName, 3},
    };
    for (const auto& c : cases) {
        VTDDomora::CharacteristicList list{held};
        auto result = engine().collectCharacteristicWithPropertiesInHome({kRead}, c.accessoryName, c.homeName, list);
        EXPECT_FALSE(result) << c.what;
        EXPECT_EQ(list.size(), c.listed) << c.what;
        // New finds go behind what the list already holds, so the held characteristic remains
        // first.
        EXPECT_EQ(list.front(), held) << c.what;
    }
    // An empty list stays empty, and unreported, when the home is unknown.
    VTDDomora::CharacteristicList empty;
    EXPECT_FALSE(engine().collectCharacteristicWithPropertiesInHome({kRead}, std::string("Checks Switch"),
                                                                    std::string("No Such Home"), empty));
    EXPECT_TRUE(empty.empty());

    // Type, accessory name and home name must all match. The two lookups after this one each
    // change a single part, first the home and then the service type, and find nothing.
    auto service = engine().findServiceWithTypeAccessoryNameHomeName(std::string(types::DXServiceTypeSwitch),
                                                                     std::string("Checks Switch"), std::string(kHomeName));
    ASSERT_TRUE(service);
    EXPECT_EQ(service->name(), "Switch");
    EXPECT_FALSE(engine().findServiceWithTypeAccessoryNameHomeName(std::string(types::DXServiceTypeSwitch),
                                                                   std::string("Checks Switch"), std::string("Elsewhere")));
    EXPECT_FALSE(engine().findServiceWithTypeAccessoryNameHomeName(std::string(types::DXServiceTypeLightbulb),
                                                                   std::string("Checks Switch"), std::string(kHomeName)));
}

TEST_F(CollectionTest, TargetEntriesPairEachTargetWithItsCurrentState) {
    useAccessories({"garage-door", "lock"}, {});
    auto garage = pair("garage-door");
    auto lock = pair("lock");
    ASSERT_TRUE(garage && lock);
    // The limits are given as strings, while the proposed new value is expected as a number.
    const Dictionary zeroToOne{{"Format", Value("uint8")}, {"MinValue", Value("0")}, {"MaxValue", Value("1")},
                               {"Step", Value("1")}};
    // Descriptions must be in place before the lookup, because a target with no value to move to
    // gets no entry. The door reads 1, so a range of 0 to 1 lets it move to 0.
    writeDescription(types::DXCharacteristicTypeTargetDoorState, zeroToOne);
    writeDescription(types::DXCharacteristicTypeTargetLockMechanismState, zeroToOne);

    struct Case {
        const char* what;
        std::shared_ptr<DXAccessory> accessory;
        const char* target;
        const char* current;
        const char* service;
        Value newValue;
    };
    const Case cases[] = {
        {"garage door", garage, types::DXCharacteristicTypeTargetDoorState, types::DXCharacteristicTypeCurrentDoorState,
         types::DXServiceTypeGarageDoorOpener, Value(0)},
        {"lock", lock, types::DXCharacteristicTypeTargetLockMechanismState,
         types::DXCharacteristicTypeCurrentLockMechanismState, types::DXServiceTypeLockMechanism, Value(0)},
    };
    for (const auto& c : cases) {
        // A marker value: a lookup that succeeds must leave the caller's response exactly as it
        // was.
        VTDDomora::Response untouched(Value("untouched"));
        VTDDomora::Response response = untouched;
        // The lookup reads the targets and may wait for the accessory, so it runs on a worker
        // while this thread advances the virtual clock.
        auto run = runOnWorker(
            [&] { return engine().findTargetCurrentCharacteristicsInAccessory(c.accessory, &response); });
        ASSERT_TRUE(run.result) << c.what;
        ASSERT_EQ(run.result->size(), 1u) << c.what;
        const auto& entry = run.result->front();
        EXPECT_EQ(entry.currentType, c.current) << c.what;
        EXPECT_EQ(entry.serviceType, c.service) << c.what;
        EXPECT_EQ(entry.targetNewValue, c.newValue) << c.what;
        // Compares shared pointers: the entry must refer to the accessory's own characteristic
        // object, whereas the current state is given only by its type.
        EXPECT_EQ(entry.target, characteristicOf(c.accessory, c.target)) << c.what;
        EXPECT_EQ(response, untouched) << c.what;
    }
}

TEST_F(CollectionTest, ATargetWithoutAReadValueOrAnotherValueHasNoEntry) {
    useAccessories({"garage-door"}, {});
    auto garage = pair("garage-door");
    ASSERT_TRUE(garage);
    const std::string target = types::DXCharacteristicTypeTargetDoorState;
    // Repeats the lookup on the same door, so each step below differs only in the description or
    // script set before it. It passes no response object. If the run does not end, the expectation
    // fails and an empty vector is returned.
    auto entries = [&] {
        auto run = runOnWorker([&] { return engine().findTargetCurrentCharacteristicsInAccessory(garage, nullptr); });
        EXPECT_TRUE(run.result);
        return run.result.value_or(std::vector<VTDDomora::TargetEntry>{});
    };
    // Its value is 1.  Without a description the old value is given back: it could not move.
    EXPECT_TRUE(entries().empty()) << "no new value different from the one read";
    // Described as 0 to 1: from 1 it goes to the minimum.
    writeDescription(target, {{"Format", Value("uint8")}, {"MinValue", Value("0")}, {"MaxValue", Value("1")}});
    auto described = entries();
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described.front().targetNewValue, Value(0));

    // A scripted failed read: no entry, and the next read is sound again.
    AccessorySimulator::shared().setScript("garage-door", platform::home::SimOperation::Read,
                                           {std::chrono::seconds(0), Error("DXErrorDomain", 4, {}), true, 1});
    EXPECT_TRUE(entries().empty()) << "a failed read gives no entry";
    EXPECT_TRUE(log.contains("Domora: Error reading characteristic of type " + target + " in service " +
                             types::DXServiceTypeGarageDoorOpener + ". Error:"));
    // The description is unchanged since the failed read, so getting the entry back shows that the
    // failure alone had removed it.
    EXPECT_EQ(entries().size(), 1u);

    // A value out of the described range: no new value, no entry.
    writeDescription(target, {{"Format", Value("uint8")}, {"MinValue", Value("0")}, {"MaxValue", Value("0")}});
    // The value read is 1 and the range is now 0 to 0. Although 0 differs from 1, it is not
    // proposed, because the starting value lies outside the range.
    EXPECT_TRUE(entries().empty());
}

}  // namespace
