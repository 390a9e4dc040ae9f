// The stress model's tables: format codes, the display names of characteristic and service
// types, enumeration values and names, and category images.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/ui/Image.h"
#include "tests/app/stress/StressFixture.h"

namespace {

namespace home = platform::home;
using platform::foundation::Value;
using vetrix::Model;

// Only the type, description and properties vary between the cases. The defaults leave the
// description empty, so a display name then has to come from the table or the fallback.
std::shared_ptr<home::DXCharacteristic> characteristic(std::string type, std::string description = "",
                                                       std::vector<std::string> properties = {}) {
    return std::make_shared<home::DXCharacteristic>("uuid", 1, std::move(type), std::move(properties), std::nullopt,
                                                    std::move(description));
}

// The twelve known format strings have the codes 0 to 11; anything else, including no format at
// all, gives 12.
TEST(StressTypeNames, FormatCodes) {
    // The match is exact: "UInt8" with capitals gives 12, although the constant for that format
    // gives 8.
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
        {home::DXCharacteristicMetadataFormatString, 0}, {home::DXCharacteristicMetadataFormatBool, 1},
        {home::DXCharacteristicMetadataFormatArray, 2},  {home::DXCharacteristicMetadataFormatDictionary, 3},
        {home::DXCharacteristicMetadataFormatData, 4},   {home::DXCharacteristicMetadataFormatTLV8, 5},
        {home::DXCharacteristicMetadataFormatFloat, 6},  {home::DXCharacteristicMetadataFormatInt, 7},
        {home::DXCharacteristicMetadataFormatUInt8, 8},  {home::DXCharacteristicMetadataFormatUInt16, 9},
        {home::DXCharacteristicMetadataFormatUInt32, 10}, {home::DXCharacteristicMetadataFormatUInt64, 11},
        {std::string("int64"), 12},                       {std::string("UInt8"), 12},
        {std::nullopt, 12},
    };
    // Both functions take the optional itself, so the case without a format goes through the same
    // checks as the rest.
    for (const auto& [format, code] : cases) {
        SCOPED_TRACE(format.value_or("(none)"));
        EXPECT_EQ(Model::translateFormat(format), code);
        // The numeric formats are the unbroken run from float, 6, to uint64, 11. Bool, with code
        // 1, is not a number, nor is the unknown code 12. A new format placed inside or beside
        // that run needs this range changed too.
        EXPECT_EQ(Model::isNumber(format), code >= 6 && code <= 11);
    }
    // One entry for each known format; the fallback 12 has none. A format added to the model fails
    // here until it gets a case above.
    EXPECT_EQ(Model::sharedInstance().formatDict().size(), 12u);
}

// Checks the names letter by letter against the model's table, so a change to a name there has to
// be made here as well.
TEST(StressTypeNames, EveryTypeNameOfTheTable) {
    // Characteristic types come first and service types after them. They share one list because
    // translateType and supports take a type string of either kind.
    const std::vector<std::pair<const char*, const char*>> names = {
        {home::DXCharacteristicTypeAdminOnlyAccess, "Admin-only Access"},
        {home::DXCharacteristicTypeAudioFeedback, "Audio Feedback"},
        {home::DXCharacteristicTypeBrightness, "Brightness"},
        {home::DXCharacteristicTypeCoolingThreshold, "Cooling Threshold"},
        {home::DXCharacteristicTypeCurrentDoorState, "Current Door State"},
        {home::DXCharacteristicTypeCurrentHeatingCooling, "Current Heat/Cooling"},
        {home::DXCharacteristicTypeCurrentLockMechanismState, "Current Lock Mech State"},
        {home::DXCharacteristicTypeCurrentRelativeHumidity, "Current Humidity"},
        {home::DXCharacteristicTypeCurrentTemperature, "Current Temperature"},
        {home::DXCharacteristicTypeHeatingThreshold, "Heating Threshold"},
        {home::DXCharacteristicTypeHue, "Hue"},
        {home::DXCharacteristicTypeIdentify, "Identify"},
        {home::DXCharacteristicTypeLockManagementAutoSecureTimeout, "Auto-Secure Timeout"},
        {home::DXCharacteristicTypeLockManagementControlPoint, "Control Point"},
        {home::DXCharacteristicTypeLockMechanismLastKnownAction, "Last Known Action"},
        {home::DXCharacteristicTypeLogs, "Logs"},
        {home::DXCharacteristicTypeManufacturer, "Manufacturer"},
        {home::DXCharacteristicTypeModel, "Model"},
        {home::DXCharacteristicTypeMotionDetected, "Motion Detected"},
        {home::DXCharacteristicTypeName, "Name"},
        {home::DXCharacteristicTypeObstructionDetected, "Obstruction Detected"},
        {home::DXCharacteristicTypeOutletInUse, "Outlet-in-Use"},
        {home::DXCharacteristicTypePowerState, "Power"},
        {home::DXCharacteristicTypeRotationDirection, "Rotation Direction"},
        {home::DXCharacteristicTypeRotationSpeed, "Rotation Speed"},
        {home::DXCharacteristicTypeSaturation, "Saturation"},
        {home::DXCharacteristicTypeSerialNumber, "Serial Number"},
        {home::DXCharacteristicTypeTargetDoorState, "Target Door State"},
        {home::DXCharacteristicTypeTargetHeatingCooling, "Target Heat/Cooling"},
        {home::DXCharacteristicTypeTargetLockMechanismState, "Target Lock Mech State"},
        {home::DXCharacteristicTypeTargetRelativeHumidity, "Target Humidity"},
        {home::DXCharacteristicTypeTargetTemperature, "Target Temperature"},
        {home::DXCharacteristicTypeTemperatureUnits, "Temperature Units"},
        {home::DXCharacteristicTypeVersion, "Version"},
        {home::DXCharacteristicTypeAirParticulateDensity, "Air Particulate Density"},
        {home::DXCharacteristicTypeAirParticulateSize, "Air Particulate Size"},
        {home::DXCharacteristicTypeBatteryLevel, "Battery Level"},
        {home::DXCharacteristicTypeCarbonMonoxideDetected, "Carbon Monoxide Detected"},
        {home::DXCharacteristicTypeContactState, "Contact State"},
        {home::DXCharacteristicTypeCurrentHorizontalTilt, "Current Horizontal Tilt"},
        {home::DXCharacteristicTypeCurrentLightLevel, "Current Light Level"},
        {home::DXCharacteristicTypeCurrentPosition, "Current Position"},
        {home::DXCharacteristicTypeCurrentVerticalTilt, "Current Vertical Tilt"},
        {home::DXCharacteristicTypeHoldPosition, "Hold Position"},
        {home::DXCharacteristicTypeInputEvent, "Input Event"},
        {home::DXCharacteristicTypeLeakDetected, "Leak Detected"},
        {home::DXCharacteristicTypeOccupancyDetected, "Occupancy Detected"},
        {home::DXCharacteristicTypeOutputState, "Output State"},
        {home::DXCharacteristicTypePositionState, "Position State"},
        {home::DXCharacteristicTypeSmokeDetected, "Smoke Detected"},
        {home::DXCharacteristicTypeStatusActive, "Status Active"},
        {home::DXCharacteristicTypeStatusFault, "Status Fault"},
        {home::DXCharacteristicTypeStatusJammed, "Status Jammed"},
        {home::DXCharacteristicTypeStatusLowBattery, "Status Low Battery"},
        {home::DXCharacteristicTypeStatusTampered, "Status Tampered"},
        {home::DXCharacteristicTypeTargetHorizontalTilt, "Target Horizontal Tilt"},
        {home::DXCharacteristicTypeTargetPosition, "Target Position"},
        {home::DXCharacteristicTypeTargetVerticalTilt, "Target Vertical Tilt"},
        {home::DXCharacteristicTypeSecuritySystemAlarmType, "Alarm Type"},
        {home::DXCharacteristicTypeAirQuality, "Air Quality"},
        {home::DXCharacteristicTypeCarbonDioxideDetected, "CO2 Detected"},
        {home::DXCharacteristicTypeCarbonDioxideLevel, "CO2 Level"},
        {home::DXCharacteristicTypeCarbonDioxidePeakLevel, "CO2 Peak Level"},
        {home::DXCharacteristicTypeCarbonMonoxideLevel, "CO Detected"},
        {home::DXCharacteristicTypeCarbonMonoxidePeakLevel, "CO Peak Level"},
        {home::DXCharacteristicTypeChargingState, "Charging State"},
        {home::DXCharacteristicTypeCurrentSecuritySystemState, "Current Security State"},
        {home::DXCharacteristicTypeFirmwareVersion, "Firmware Version"},
        {home::DXCharacteristicTypeHardwareVersion, "Hardware Version"},
        {home::DXCharacteristicTypeSoftwareVersion, "Software Version"},
        {home::DXCharacteristicTypeTargetSecuritySystemState, "Target Security State"},
        {home::DXCharacteristicTypeStreamingStatus, "Streaming Status"},
        {home::DXCharacteristicTypeSetupStreamEndpoint, "Setup Endpoint"},
        {home::DXCharacteristicTypeSupportedVideoStreamConfiguration, "Supported Video Config"},
        {home::DXCharacteristicTypeSupportedAudioStreamConfiguration, "Supported Audio Config"},
        {home::DXCharacteristicTypeSupportedRTPConfiguration, "Supported RTP Config"},
        {home::DXCharacteristicTypeSelectedStreamConfiguration, "Selected Stream Config"},
        {home::DXCharacteristicTypeVolume, "Volume"},
        {home::DXCharacteristicTypeMute, "Mute"},
        {home::DXCharacteristicTypeNightVision, "Night Vision"},
        {home::DXCharacteristicTypeOpticalZoom, "Optical Zoom"},
        {home::DXCharacteristicTypeDigitalZoom, "Digital Zoom"},
        {home::DXCharacteristicTypeImageRotation, "Image Rotation"},
        {home::DXCharacteristicTypeImageMirroring, "Image Mirroring"},
        {home::DXCharacteristicTypeColorTemperature, "Color Temperature"},
        {home::DXServiceTypeAccessoryInformation, "Accessory Information"},
        {home::DXServiceTypeFan, "Fan"},
        {home::DXServiceTypeGarageDoorOpener, "GarageDoorOpener"},
        {home::DXServiceTypeLightbulb, "Lightbulb"},
        {home::DXServiceTypeLockManagement, "Lock Management"},
        {home::DXServiceTypeLockMechanism, "Lock Mechanism"},
        {home::DXServiceTypeOutlet, "Outlet"},
        {home::DXServiceTypeSwitch, "Switch"},
        {home::DXServiceTypeThermostat, "Thermostat"},
        {home::DXServiceTypeAirQualitySensor, "Air Quality Sensor"},
        {home::DXServiceTypeCarbonMonoxideSensor, "Carbon Monoxide Sensor"},
        {home::DXServiceTypeContactSensor, "Contact Sensor"},
        {home::DXServiceTypeDoor, "Door"},
        {home::DXServiceTypeHumiditySensor, "Humidity Sensor"},
        {home::DXServiceTypeLeakSensor, "Leak Sensor"},
        {home::DXServiceTypeLightSensor, "Light Sensor"},
        {home::DXServiceTypeMotionSensor, "Motion Sensor"},
        {home::DXServiceTypeOccupancySensor, "Occupancy Sensor"},
        {home::DXServiceTypeStatefulProgrammableSwitch, "Stateful Programmable Switch"},
        {home::DXServiceTypeStatelessProgrammableSwitch, "Stateless Programmable Switch"},
        {home::DXServiceTypeSmokeSensor, "Smoke Sensor"},
        {home::DXServiceTypeTemperatureSensor, "Temperature Sensor"},
        {home::DXServiceTypeWindow, "Window"},
        {home::DXServiceTypeWindowCovering, "Window Covering"},
        {home::DXServiceTypeBattery, "Battery"},
        {home::DXServiceTypeCarbonDioxideSensor, "C02 Sensor"},
        {home::DXServiceTypeDoorbell, "Doorbell"},
        {home::DXServiceTypeSecuritySystem, "Security System"},
        {home::DXServiceTypeCameraRTPStreamManagement, "Camera RTP Stream Management"},
        {home::DXServiceTypeCameraControl, "Camera Control"},
        {home::DXServiceTypeMicrophone, "Microphone"},
        {home::DXServiceTypeSpeaker, "Speaker"},
        {home::DXServiceTypeAirPurifier, "Air Purifier"},
        {home::DXServiceTypeVentilationFan, "Ventilation Fan"},
        {home::DXServiceTypeFilterMaintenance, "Filter Maintenance"},
        {home::DXServiceTypeHeaterCooler, "Heater Coolor"},
        {home::DXServiceTypeHumidifierDehumidifier, "Humidifier/Dehumidifier"},
        {home::DXServiceTypeSlats, "Slats"},
        {home::DXServiceTypeLabel, "Label"},
        {home::DXServiceTypeIrrigationSystem, "Irrigation System"},
        {home::DXServiceTypeValve, "Valve"},
        {home::DXServiceTypeFaucet, "Faucet"},
    };
    // Guards the list in this test: a row lost or added by mistake stops the test before the
    // comparison with the model's table.
    ASSERT_EQ(names.size(), 127u);
    for (const auto& [type, name] : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Model::supports(type));
        // Without a characteristic there is no description to prefer, so the name must come from
        // the table. The suffix is computed by hexToString, as in "Brightness" followed by "
        // (102)"; the test of display names checks that function against literal text.
        EXPECT_EQ(Model::translateType(type), name + Model::hexToString(type));
    }
    // The loop shows that every row above is in the table; the equal size shows that the table has
    // no further type without a row here.
    EXPECT_EQ(Model::sharedInstance().typeDict().size(), 127u);
    // A type the platform defines but the table leaves out. It does have enumeration values, which
    // the enumeration test checks.
    EXPECT_FALSE(Model::supports(home::DXCharacteristicTypeLockPhysicalControls));
}

struct DisplayCase {
    // Names the case in a failure message through SCOPED_TRACE and plays no part in the check.
    const char* what;
    std::string type;
    // May be null, as for a service type, which has no characteristic to take a description from.
    std::shared_ptr<home::DXCharacteristic> object;
    std::string expected;
};

// The name comes from the characteristic's description if it has one, else from the table, else it
// is "Custom Type". The first two get the short form of the type as a suffix; the last stands
// alone.
TEST(StressTypeNames, DisplayNames) {
    const std::string brightness = home::DXCharacteristicTypeBrightness;  // 00000102-...
    // Not in the table, so only a description can give it a name of its own.
    const std::string custom = "0000ABCD-0000-1000-8000-00D4A7C35E19";
    // The suffix is the type's first group without its leading zeros: 0000ABCD gives (ABCD), and a
    // group of zeros only leaves (). A type without a hyphen is used whole, so "25" gives (25). A
    // hidden characteristic adds (H) after the suffix, but not after "Custom Type", which stays
    // the same either way.
    const std::vector<DisplayCase> cases = {
        {"the description", brightness, characteristic(brightness, "Brightness"), "Brightness (102)"},
        {"the description of a hidden one", brightness,
         characteristic(brightness, "Brightness", {home::DXCharacteristicPropertyHidden}), "Brightness (102)(H)"},
        {"the table, empty description", brightness, characteristic(brightness), "Brightness (102)"},
        {"the table, no characteristic", home::DXServiceTypeDoorbell, nullptr, "Doorbell (21A)"},
        {"neither", custom, characteristic(custom), "Custom Type"},
        {"neither, hidden", custom, characteristic(custom, "", {home::DXCharacteristicPropertyHidden}), "Custom Type"},
        {"a description for a custom type", custom, characteristic(custom, "Level"), "Level (ABCD)"},
        {"a first group of zeros", "00000000-0000-1000-8000-00D4A7C35E19",
         characteristic("00000000-0000-1000-8000-00D4A7C35E19", "Zero"), "Zero ()"},
        {"no hyphen", "25", characteristic("25", "Short"), "Short (25)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Model::translateType(c.type, c.object), c.expected);
    }
    // The leading space is part of the result, so callers join it to a name without a separator.
    // Only leading zeros go: 00000025 becomes 25, and zeros further in would stay.
    EXPECT_EQ(Model::hexToString("00000025-0000-1000-8000-00D4A7C35E19"), " (25)");
    EXPECT_EQ(Model::hexToString("0000021A-0000-1000-8000-00D4A7C35E19"), " (21A)");
}

// Values and names are two separate tables, matched by position: the name at index i stands for
// the value at index i. A type can be in both, in one or in neither, and each case is covered
// below.
TEST(StressTypeNames, EnumerationValuesAndNames) {
    auto contact = characteristic(home::DXCharacteristicTypeContactState);
    EXPECT_TRUE(Model::definesChar(contact));
    // The order matters and is not ascending. "No Contact" is the first name, so it stands for the
    // first value, 1, and "Contact State Detected" stands for 0. Sorting either list alone would
    // swap the meanings.
    EXPECT_EQ(Model::charDefines(contact), (std::vector<Value>{1, 0}));
    EXPECT_EQ(Model::charValues(contact), (std::vector<std::string>{"No Contact", "Contact State Detected"}));
    EXPECT_EQ(Model::getValueForString("No Contact", contact), Value(1));
    EXPECT_EQ(Model::getValueForString("Contact State Detected", contact), Value(0));
    // An unknown name gives a null value and not 0, since 0 is a real value of this type and would
    // be taken for a detected contact.
    EXPECT_TRUE(Model::getValueForString("Open", contact).isNull());

    // A second type, to show that the lookup uses the lists of the characteristic passed in.
    auto charging = characteristic(home::DXCharacteristicTypeChargingState);
    EXPECT_EQ(Model::getValueForString("Charing in Progress", charging), Value(1));
    auto security = characteristic(home::DXCharacteristicTypeTargetSecuritySystemState);
    // The order is part of the check, because each name finds its value by its place in this list.
    EXPECT_EQ(Model::charValues(security),
              (std::vector<std::string>{"Armed, Occupied", "Armed, Unoccupied", "Armed, Night", "Disarmed"}));
    auto size = characteristic(home::DXCharacteristicTypeAirParticulateSize);
    // The escape is the micro sign, U+00B5. The Greek letter mu, U+03BC, looks the same but would
    // not compare equal. The two names also differ in the space before the unit, and the
    // comparison is exact.
    EXPECT_EQ(Model::charValues(size), (std::vector<std::string>{"2.5\u00B5m", "10 \u00B5m"}));

    // Names without values, values without names, and neither.
    auto targetDoor = characteristic(home::DXCharacteristicTypeTargetDoorState);
    // This type has six names but no values, so definesChar is false and even a name from the list
    // has no value to give.
    EXPECT_FALSE(Model::definesChar(targetDoor));
    EXPECT_EQ(Model::charValues(targetDoor)->size(), 6u);
    EXPECT_TRUE(Model::getValueForString("Open", targetDoor).isNull());
    // The reverse: the values 0 and 1 without names. The lookup goes by name only, so the text "0"
    // does not find the value 0.
    auto physical = characteristic(home::DXCharacteristicTypeLockPhysicalControls);
    EXPECT_EQ(Model::charDefines(physical), (std::vector<Value>{0, 1}));
    // A type without names gives an empty result and not an empty list, so callers must test it
    // before they use what it holds.
    EXPECT_FALSE(Model::charValues(physical));
    EXPECT_TRUE(Model::getValueForString("0", physical).isNull());
    // In neither table; brightness is a plain number without named states.
    auto brightness = characteristic(home::DXCharacteristicTypeBrightness);
    EXPECT_FALSE(Model::definesChar(brightness));
    // No characteristic at all is accepted and treated like a type without values.
    EXPECT_FALSE(Model::charDefines(nullptr));

    const auto& model = Model::sharedInstance();
    // The two sizes differ because the tables are filled independently: the target door state is
    // only among the names, the physical lock controls only among the values. A type added to one
    // table changes only that count.
    EXPECT_EQ(model.valuesDict().size(), 25u);
    EXPECT_EQ(model.valuesTranslateDict().size(), 26u);
}

// An entry is made only for an image that can be found by name, so the two registered here are the
// only ones the list may hold.
TEST(StressTypeNames, CategoryImagesThatExistAndNoEntryForMissingOnes) {
    // Both images are registered before this test asks for the model, whose list is checked right
    // after.
    platform::ui::Image::registerNamed("Lightbulb.png");
    platform::ui::Image::registerNamed("GDO.png");
    const auto& model = Model::sharedInstance();
    // Two images, two entries: a category whose image is not registered must be left out, not
    // stored with a null image.
    ASSERT_EQ(model.imageList().size(), 2u);
    // The image is chosen by the category's type; "Bulb" is only its display name and matches no
    // image.
    auto bulb = model.getImageForCategory(home::DXAccessoryCategory{home::DXAccessoryCategoryTypeLightbulb, "Bulb"});
    ASSERT_TRUE(bulb);
    EXPECT_EQ(bulb->name(), "Lightbulb.png");
    // The display name may even be empty, as the type alone decides.
    EXPECT_EQ(model.getImageForCategory(home::DXAccessoryCategory{home::DXAccessoryCategoryTypeGarageDoorOpener, ""})->name(),
              "GDO.png");
    // No image, no type, no category: the entry under "Other", which there is not.
    EXPECT_FALSE(model.getImageForCategory(home::DXAccessoryCategory{home::DXAccessoryCategoryTypeFan, "Fan"}));
    // A category with nothing filled in is a different input from no category, which the next line
    // passes; both must be accepted and give null.
    EXPECT_FALSE(model.getImageForCategory(home::DXAccessoryCategory{}));
    EXPECT_FALSE(model.getImageForCategory(std::nullopt));
}

}  // namespace
