// Service numbers and names, and the display texts of characteristic values.
#include <gtest/gtest.h>

#include "app/testcases/protocol/ServiceMetadata.h"
#include "platform/foundation/Formatters.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"
#include "tests/app/testcases/protocol/ProtocolTestSupport.h"

namespace {

using namespace vetrix;
using namespace platform::home;
using platform::foundation::Value;

// Checks how service types map to numbers and display names, and how a characteristic's value
// becomes the text shown for it. Two builders make characteristics and services directly in
// memory, so a test varies just the type, properties or metadata it is about; the lookup of
// services by type uses an accessory built from JSON instead. The two value display tests each set
// a locale first, since their expected texts depend on its decimal separator.
std::shared_ptr<DXCharacteristic> characteristic(std::string type, std::vector<std::string> properties,
                                                 std::optional<DXCharacteristicMetadata> metadata = std::nullopt,
                                                 std::string description = "Thing") {
    return std::make_shared<DXCharacteristic>("C-1", 10, std::move(type), std::move(properties), std::move(metadata),
                                              std::move(description));
}

std::shared_ptr<DXService> service(std::string type) {
    return std::make_shared<DXService>("S-1", 1, std::move(type), "Service", "Service", false);
}

TEST(ServiceNumbers, TypeToNumberAndBack) {
    struct Case {
        std::string type;
        std::uint64_t number;
    };
    // A type without a number gives kUnknownAccessoryType rather than an error. Lightbulb in lower
    // case misses although the constant itself gives 0, so the match is by exact spelling and
    // callers must keep the constants' case.
    const Case cases[] = {
        {DXServiceTypeLightbulb, 0},
        {DXServiceTypeSwitch, 1},
        {DXServiceTypeAccessoryInformation, 4},
        {DXServiceTypeWindowCovering, 26},
        {DXServiceTypeCameraRTPStreamManagement, kUnknownAccessoryType},
        {DXServiceTypeSpeaker, kUnknownAccessoryType},
        {"00000000-0000-1000-8000-00D4A7C35E19", kUnknownAccessoryType},
        {"0000021d-0000-1000-8000-00d4a7c35e19", kUnknownAccessoryType},  // Camera Control, lower case
        {"00000203-0000-1000-8000-00d4a7c35e19", kUnknownAccessoryType},  // Lightbulb, lower case
    };
    for (const auto& c : cases) EXPECT_EQ(accessoryTypeForDXServiceTypeString(c.type), c.number) << c.type;

    EXPECT_EQ(accessoryServiceTypeStringForAccessoryType(0), DXServiceTypeLightbulb);
    EXPECT_EQ(accessoryServiceTypeStringForAccessoryType(26), DXServiceTypeWindowCovering);
    // 27 lies just past Window Covering at 26. A number without a type gives the text "Unknown",
    // not an empty string.
    EXPECT_EQ(accessoryServiceTypeStringForAccessoryType(27), "Unknown");
    EXPECT_EQ(accessoryServiceTypeStringForAccessoryType(kUnknownAccessoryType), "Unknown");
    // Every number names a type that numbers back to it.
    for (std::uint64_t n = 0; n <= kLastAccessoryType; ++n)
        EXPECT_EQ(accessoryTypeForDXServiceTypeString(accessoryServiceTypeStringForAccessoryType(n)), n);
}

TEST(ServiceNumbers, AnUnnumberedServiceEqualsOnlyTheAllOnesValue) {
    auto speaker = service(DXServiceTypeSpeaker);
    // Speaker has no number, so it compares as kUnknownAccessoryType. The loop below then shows it
    // is not mistaken for a numbered type: a fallback of 0, for instance, would make it equal
    // Lightbulb.
    EXPECT_TRUE(isEqualToService(speaker, kUnknownAccessoryType));
    for (std::uint64_t n = 0; n <= kLastAccessoryType; ++n) EXPECT_FALSE(isEqualToService(speaker, n)) << n;
    EXPECT_TRUE(isEqualToService(service(DXServiceTypeFan), 5));
}

TEST(ServicesWithType, BothLightbulbsInTheAccessorysOrderAndNothingForAMissingType) {
    // The fan stands between the two lights, so the result must both leave out the other type and
    // keep the accessory's order.
    auto accessory = protocoltest::accessoryFrom(R"({
        "name": "Two Lights", "category": "Lightbulb", "manufacturer": "Norvale Labs", "model": "T-3",
        "serialNumber": "T3-1", "firmwareVersion": "1.0.0", "setupCode": "101-48-003", "transports": ["ip"],
        "services": [
          {"type": "Lightbulb", "name": "First", "characteristics": [{"type": "PowerState", "value": false}]},
          {"type": "Fan", "name": "Fan", "characteristics": [{"type": "PowerState", "value": false}]},
          {"type": "Lightbulb", "name": "Second", "characteristics": [{"type": "PowerState", "value": true}]}
        ]})");
    ASSERT_TRUE(accessory);
    const auto lights = servicesWithType(accessory, DXServiceTypeLightbulb);
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0]->name(), "First");
    EXPECT_EQ(lights[1]->name(), "Second");
    EXPECT_TRUE(servicesWithType(accessory, DXServiceTypeOutlet).empty());
    // The Lightbulb identifier in lower case finds neither light, so this search also compares the
    // spelling exactly.
    EXPECT_TRUE(servicesWithType(accessory, "00000203-0000-1000-8000-00d4a7c35e19").empty());
}

TEST(ServiceNames, MapHasThirtyEntriesAndNoSwitch) {
    const auto map = servicesMap();
    EXPECT_EQ(map.size(), 30u);
    // Switch has the number 1 but no display name: being in the number table does not put a type
    // in the name table, and a caller must handle the empty result.
    EXPECT_FALSE(localizedDescriptionForServiceType(DXServiceTypeSwitch));
    EXPECT_EQ(localizedDescriptionForServiceType(DXServiceTypeCarbonDioxideSensor), "CO2 Sensor");
    EXPECT_EQ(localizedDescriptionForServiceType(DXServiceTypeCameraControl), "Camera Control");
    EXPECT_FALSE(localizedDescriptionForServiceType("00000203-0000-1000-8000-00d4a7c35e19"));
    // No translations ship: the table answers its English key.
    EXPECT_EQ(localizedString("Write Only"), "Write Only");
}

TEST(CharacteristicKinds, ReadOnlyWriteOnlyAndTheTypeText) {
    const std::string r = DXCharacteristicPropertyReadable, w = DXCharacteristicPropertyWritable;
    // The type and description are the same four times, so only the properties can change the
    // result. Read-only means readable without writable, and write-only the reverse.
    auto both = characteristic(DXCharacteristicTypeBrightness, {r, w}, std::nullopt, "Brightness");
    auto readOnly = characteristic(DXCharacteristicTypeBrightness, {r}, std::nullopt, "Brightness");
    auto writeOnly = characteristic(DXCharacteristicTypeBrightness, {w}, std::nullopt, "Brightness");
    auto neither = characteristic(DXCharacteristicTypeBrightness, {}, std::nullopt, "Brightness");
    EXPECT_FALSE(isReadOnly(both));
    EXPECT_FALSE(isWriteOnly(both));
    // With no properties both answers are false, so "not read-only" does not imply writable.
    EXPECT_FALSE(isReadOnly(neither));
    EXPECT_FALSE(isWriteOnly(neither));
    EXPECT_EQ(localizedCharacteristicType(both), "Brightness");
    EXPECT_EQ(localizedCharacteristicType(readOnly), "Brightness Read Only");
    EXPECT_EQ(localizedCharacteristicType(writeOnly), "Brightness Write Only");

    DXCharacteristicMetadata text;
    text.format = DXCharacteristicMetadataFormatString;
    // Text can be written when the format is string and the characteristic is writable. The next
    // two lines each take one condition away: first the write property, then the metadata that
    // carries the format.
    EXPECT_TRUE(isTextWritable(characteristic(DXCharacteristicTypeName, {r, w}, text)));
    EXPECT_FALSE(isTextWritable(characteristic(DXCharacteristicTypeName, {r}, text)));
    EXPECT_FALSE(isTextWritable(characteristic(DXCharacteristicTypeName, {r, w})));
    // The format decides, not the type: a power state without metadata does not count as boolean.
    EXPECT_FALSE(isBoolean(characteristic(DXCharacteristicTypePowerState, {r, w})));
}

// Builds metadata with the three fields these tests vary. An argument of {} leaves its field
// unset, which is not the same as a step of Value(0).
DXCharacteristicMetadata meta(std::optional<std::string> format, std::optional<std::string> units,
                              std::optional<Value> step) {
    DXCharacteristicMetadata m;
    m.format = std::move(format);
    m.units = std::move(units);
    m.stepValue = std::move(step);
    return m;
}

TEST(ValueDisplay, TableOfValues) {
    // Fixes the point as decimal separator, so the expected texts do not depend on the machine's
    // own locale.
    platform::foundation::locale::setLocaleOverride("en_US");
    const std::string r = DXCharacteristicPropertyReadable, w = DXCharacteristicPropertyWritable;
    struct Case {
        const char* what;
        std::shared_ptr<DXCharacteristic> c;
        // The value need not fit the format: no value counts as Off for a boolean, and the text
        // 42abc reads as 42.
        Value value;
        // The unit follows the number with no space, and a percentage is not scaled: 50 gives 50%.
        std::string shown;
    };
    // The step sets the number of fraction digits, but the value is cut to a whole number first:
    // 21.7 with step 0.1 becomes 21, then prints as 21.0.
    const auto temperature = meta("float", DXCharacteristicMetadataUnitsCelsius, Value(0.1));
    // The rows show which rule applies. Write-only hides even a boolean 1. A bool format works
    // whatever the type, so even Hue shows On. For types with named values, a number outside the
    // names falls back to plain digits, as door state 5 does. Other numbers take their fraction
    // digits from the step: 0.01 gives two, while 0 and 5 give none.
    const Case cases[] = {
        {"write-only, even for 1", characteristic(DXCharacteristicTypePowerState, {w}, meta("bool", {}, {})), Value(1),
         "Write-Only Characteristic"},
        {"boolean 1", characteristic(DXCharacteristicTypeHue, {r, w}, meta("bool", {}, {})), Value(1), "On"},
        {"boolean none", characteristic(DXCharacteristicTypeHue, {r, w}, meta("bool", {}, {})), Value(), "Off"},
        {"power state not boolean 1", characteristic(DXCharacteristicTypePowerState, {r, w}, meta("uint8", {}, {})),
         Value(1), "On"},
        {"power state not boolean 0", characteristic(DXCharacteristicTypePowerState, {r, w}, meta("uint8", {}, {})),
         Value(0), "Off"},
        {"in use 7", characteristic(DXCharacteristicTypeOutletInUse, {r}), Value(7), "Yes"},
        {"door closed", characteristic(DXCharacteristicTypeCurrentDoorState, {r}), Value(1), "Closed"},
        {"door 5 unnamed", characteristic(DXCharacteristicTypeCurrentDoorState, {r}), Value(5), "5"},
        {"heating-cooling auto", characteristic(DXCharacteristicTypeTargetHeatingCooling, {r, w}), Value(3), "Auto"},
        {"heating-cooling 4 unnamed", characteristic(DXCharacteristicTypeTargetHeatingCooling, {r, w}), Value(4),
         "4"},
        {"security 5 unnamed", characteristic(DXCharacteristicTypeCurrentSecuritySystemState, {r}), Value(5), "5"},
        {"last action 0 unnamed", characteristic(DXCharacteristicTypeLockMechanismLastKnownAction, {r}), Value(0),
         "0"},
        {"last action 10", characteristic(DXCharacteristicTypeLockMechanismLastKnownAction, {r}), Value(10),
         "Unsecured Using Physical Movement"},
        {"temperature 21.7, step 0.1", characteristic(DXCharacteristicTypeCurrentTemperature, {r}, temperature),
         Value(21.7), "21.0\u2103"},
        {"brightness 50%", characteristic(DXCharacteristicTypeBrightness, {r, w},
                                          meta("int", DXCharacteristicMetadataUnitsPercentage, Value(1))),
         Value(50), "50%"},
        {"negative fraction cut toward zero", characteristic(DXCharacteristicTypeBrightness, {r, w}), Value(-1.5),
         "-1"},
        {"step 0.01", characteristic(DXCharacteristicTypeHue, {r, w}, meta("float", DXCharacteristicMetadataUnitsArcDegree, Value(0.01))),
         Value(120), "120.00\u00BA"},
        {"step 0 gives no fraction digits", characteristic(DXCharacteristicTypeHue, {r, w}, meta("float", {}, Value(0))),
         Value(12), "12"},
        {"step 5 gives no fraction digits", characteristic(DXCharacteristicTypeHue, {r, w}, meta("float", {}, Value(5))),
         Value(12), "12"},
        {"no grouping", characteristic(DXCharacteristicTypeHue, {r, w}), Value(123456), "123456"},
        {"text reads its leading integer", characteristic(DXCharacteristicTypeHue, {r, w}), Value("42abc"), "42"},
        {"raw data shows itself", characteristic(DXCharacteristicTypeHue, {r, w}, meta("tlv8", {}, {})),
         Value(platform::foundation::Data{0x01, 0xab}), Value(platform::foundation::Data{0x01, 0xab}).description()},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedDescriptionForValue(c.c, c.value), c.shown) << c.what;
}

TEST(ValueDisplay, UsesTheLocalesDecimalSeparator) {
    platform::foundation::locale::setLocaleOverride("de_DE");
    auto c = characteristic(DXCharacteristicTypeCurrentTemperature, {DXCharacteristicPropertyReadable},
                            meta("float", DXCharacteristicMetadataUnitsCelsius, Value(0.1)));
    EXPECT_EQ(localizedDescriptionForValue(c, Value(21.7)), "21,0\u2103");
    // No grouping here either: 12345 becomes 12345,0 where German custom would write 12.345,0.
    EXPECT_EQ(localizedDescriptionForValue(c, Value(12345)), "12345,0\u2103");
}

}  // namespace
