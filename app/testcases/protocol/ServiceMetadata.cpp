/*
 * Turns the types, properties and metadata of services and characteristics into numbers, names and
 * display texts. Constant tables drive the service side, one giving numbers by position and one
 * giving names. For a characteristic value, control runs through a fixed series of questions, from
 * access rights and format through named values to a plain number with its unit, and the first one
 * that applies decides the text. Null objects are accepted and lead to an empty, false or
 * plain-number answer.
 */
#include "app/testcases/protocol/ServiceMetadata.h"

#include <array>
#include <cmath>
#include <utility>

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "app/engine/EngineNumbers.h"
#include "platform/foundation/Formatters.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

using platform::foundation::Value;
using namespace platform::home;

namespace {

// Numbered service types, in number order.
constexpr std::array<const char*, kLastAccessoryType + 1> kNumberedTypes = {
    DXServiceTypeLightbulb,           DXServiceTypeSwitch,
    DXServiceTypeThermostat,          DXServiceTypeGarageDoorOpener,
    DXServiceTypeAccessoryInformation, DXServiceTypeFan,
    DXServiceTypeOutlet,              DXServiceTypeLockMechanism,
    DXServiceTypeLockManagement,      DXServiceTypeAirQualitySensor,
    DXServiceTypeBattery,             DXServiceTypeCarbonDioxideSensor,
    DXServiceTypeCarbonMonoxideSensor, DXServiceTypeContactSensor,
    DXServiceTypeDoor,                DXServiceTypeHumiditySensor,
    DXServiceTypeLeakSensor,          DXServiceTypeLightSensor,
    DXServiceTypeMotionSensor,        DXServiceTypeOccupancySensor,
    DXServiceTypeSecuritySystem,      DXServiceTypeStatefulProgrammableSwitch,
    DXServiceTypeStatelessProgrammableSwitch, DXServiceTypeSmokeSensor,
    DXServiceTypeTemperatureSensor,   DXServiceTypeWindow,
    DXServiceTypeWindowCovering,
};

// Display names of service types (Switch has none).
constexpr std::pair<const char*, const char*> kServiceNames[] = {
    {DXServiceTypeLightbulb, "Lightbulb"},
    {DXServiceTypeThermostat, "Thermostat"},
    {DXServiceTypeGarageDoorOpener, "Garage Door Opener"},
    {DXServiceTypeAccessoryInformation, "Accessory Information"},
    {DXServiceTypeFan, "Fan"},
    {DXServiceTypeOutlet, "Outlet"},
    {DXServiceTypeLockMechanism, "Lock Mechanism"},
    {DXServiceTypeLockManagement, "Lock Management"},
    {DXServiceTypeAirQualitySensor, "Air Quality Sensor"},
    {DXServiceTypeBattery, "Battery"},
    {DXServiceTypeCarbonDioxideSensor, "CO2 Sensor"},
    {DXServiceTypeCarbonMonoxideSensor, "CO Sensor"},
    {DXServiceTypeContactSensor, "Contact Sensor"},
    {DXServiceTypeDoor, "Door"},
    {DXServiceTypeHumiditySensor, "Humidity Sensor"},
    {DXServiceTypeLeakSensor, "Leak Sensor"},
    {DXServiceTypeLightSensor, "Light Sensor"},
    {DXServiceTypeMotionSensor, "Motion Sensor"},
    {DXServiceTypeOccupancySensor, "Occupancy Sensor"},
    {DXServiceTypeSecuritySystem, "Security System"},
    {DXServiceTypeStatefulProgrammableSwitch, "Stateful Programmable Switch"},
    {DXServiceTypeStatelessProgrammableSwitch, "Stateless Programmable Switch"},
    {DXServiceTypeSmokeSensor, "Smoke Sensor"},
    {DXServiceTypeTemperatureSensor, "Temperature Sensor"},
    {DXServiceTypeWindow, "Window"},
    {DXServiceTypeWindowCovering, "Window Covering"},
    {DXServiceTypeCameraRTPStreamManagement, "Camera RTP Stream Management"},
    {DXServiceTypeCameraControl, "Camera Control"},
    {DXServiceTypeMicrophone, "Microphone"},
    {DXServiceTypeSpeaker, "Speaker"},
};

// The value names of an enumerated characteristic type; `anyNonZero` names every value but 0.
struct ValueNames {
    // Name of value 0, used only together with `anyNonZero`.
    const char* zero = nullptr;
    // When set, it selects the two-name scheme and `byValue` is ignored.
    const char* anyNonZero = nullptr;
    // A null entry marks a value without a name; the lookup treats it like a value beyond the end.
    std::vector<const char*> byValue;  // index = value (used when anyNonZero is not set)
};

// Picks the naming scheme by exact comparison of the type. Types that share a list are grouped in
// one test, so a change to a list affects every type in its group.
std::optional<ValueNames> valueNamesFor(const std::string& type) {
    auto is = [&](std::initializer_list<const char*> types) {
        for (const char* t : types) {
            if (type == t) return true;
        }
        return false;
    };
    if (is({DXCharacteristicTypePowerState, DXCharacteristicTypeInputEvent, DXCharacteristicTypeOutputState})) {
        return ValueNames{"Off", "On", {}};
    }
    if (is({DXCharacteristicTypeOutletInUse, DXCharacteristicTypeMotionDetected, DXCharacteristicTypeAdminOnlyAccess,
            DXCharacteristicTypeAudioFeedback, DXCharacteristicTypeObstructionDetected})) {
        return ValueNames{"No", "Yes", {}};
    }
    if (is({DXCharacteristicTypeTargetDoorState, DXCharacteristicTypeCurrentDoorState})) {
        // Position is meaning here: 0 is "Open", 1 is "Closed", 4 is "Stopped". A new name may be
        // added at the end, but inserting one would shift all the later values.
        return ValueNames{nullptr, nullptr, {"Open", "Closed", "Opening", "Closing", "Stopped"}};
    }
    if (is({DXCharacteristicTypeTargetHeatingCooling, DXCharacteristicTypeCurrentHeatingCooling})) {
        return ValueNames{nullptr, nullptr, {"Off", "Heat", "Cool", "Auto"}};
    }
    if (is({DXCharacteristicTypeTargetLockMechanismState, DXCharacteristicTypeCurrentLockMechanismState})) {
        return ValueNames{nullptr, nullptr, {"Unsecured", "Secured", "Jammed", "Unknown"}};
    }
    if (is({DXCharacteristicTypeTemperatureUnits})) return ValueNames{nullptr, nullptr, {"Celsius", "Fahrenheit"}};
    if (is({DXCharacteristicTypeLockMechanismLastKnownAction})) {
        // The leading null keeps the index equal to the value: 1 gives "Interior Secured", while 0
        // has no name and is shown as a number.
        return ValueNames{nullptr,
                          nullptr,
                          {nullptr, "Interior Secured", "Exterior Secured", "Exterior Unsecured", "Keypad Secured",
                           "Keypad Unsecured", "Secured Remotely", "Unsecured Remotely", "Secured Automatically",
                           "Secured Using Physical Movement", "Unsecured Using Physical Movement"}};
    }
    if (is({DXCharacteristicTypeRotationDirection})) return ValueNames{nullptr, nullptr, {"Clockwise", "Counter Clockwise"}};
    if (is({DXCharacteristicTypeAirParticulateSize})) return ValueNames{nullptr, nullptr, {"Size 2.5", "Size 10"}};
    if (is({DXCharacteristicTypePositionState})) return ValueNames{nullptr, nullptr, {"Closing", "Opening", "Stopped"}};
    if (is({DXCharacteristicTypeTargetSecuritySystemState, DXCharacteristicTypeCurrentSecuritySystemState})) {
        return ValueNames{nullptr, nullptr, {"Home", "Away", "Night", "Disarm", "Triggered"}};
    }
    // No scheme for this type, so the caller falls back to number formatting.
    return std::nullopt;
}

// Fraction digits for a step: log10(1 / step) cut toward zero, 0 when negative.  A step of 0, a
// negative one or none has no such count and gets 0 (log10(1/0) is no number of digits).
std::int32_t fractionDigitsForStep(const std::optional<Value>& step) {
    const double s = step ? step->numberOr(0) : 0;
    // Written as a negated comparison so that NaN is caught too; `s <= 0` would let it through.
    if (!(s > 0)) return 0;
    // A step of 0.01 gives log10(100) = 2 digits and 0.1 gives 1. A step of 0.5 gives log10(2),
    // about 0.3, which is cut to 0, and a step of 10 gives -1, which becomes 0 below.
    const double digits = std::log10(1.0 / s);
    // An extremely small step can make 1 / s overflow to infinity, and an infinite step makes the
    // logarithm minus infinity. Neither may reach the integer cast.
    if (!std::isfinite(digits) || digits < 0) return 0;
    // ICU formats at most 999 fraction digits; no real step comes near.
    return digits > 999 ? 999 : static_cast<std::int32_t>(digits);
}

// `n` in the current locale, no grouping, at least `fractionDigits` fraction digits.
std::string formatNumber(std::int64_t n, std::int32_t fractionDigits) {
    const std::string localeId = platform::foundation::locale::currentIdentifier();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::createCanonical(localeId.c_str()), status));
    // If ICU cannot supply a formatter, the number still appears, in plain digits without the
    // requested fraction digits.
    if (U_FAILURE(status) || !format) return std::to_string(n);
    format->setGroupingUsed(false);
    // The input is an integer, so the fraction digits are padding zeros: 21 with one digit becomes
    // "21.0", or "21,0" where the locale uses a decimal comma.
    format->setMinimumFractionDigits(fractionDigits);
    icu::UnicodeString out;
    format->format(static_cast<int64_t>(n), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace

std::string localizedString(std::string_view key) { return std::string(key); }

// A null accessory gives an empty list, and null entries among the services are skipped, so
// callers can use each result without a null test.
std::vector<std::shared_ptr<DXService>> servicesWithType(const std::shared_ptr<DXAccessory>& accessory,
                                                         std::string_view type) {
    std::vector<std::shared_ptr<DXService>> found;
    if (!accessory) return found;
    for (const auto& service : accessory->services()) {
        if (service && service->serviceType() == type) found.push_back(service);
    }
    return found;
}

// The number is the position in kNumberedTypes, found by a linear search: Lightbulb is 0,
// Thermostat is 2. Reordering that table would renumber the types.
std::uint64_t accessoryTypeForDXServiceTypeString(std::string_view type) {
    for (std::uint64_t n = 0; n < kNumberedTypes.size(); ++n) {
        if (type == kNumberedTypes[n]) return n;
    }
    return kUnknownAccessoryType;
}

std::string accessoryServiceTypeStringForAccessoryType(std::uint64_t accessoryType) {
    // The bound test also covers kUnknownAccessoryType, the largest 64-bit value, which would
    // otherwise index far outside the table.
    if (accessoryType < kNumberedTypes.size()) return kNumberedTypes[accessoryType];
    return "Unknown";
}

// A null service is false for every number, kUnknownAccessoryType included, whereas an existing
// service of an unnumbered type does match that value.
bool isEqualToService(const std::shared_ptr<DXService>& service, std::uint64_t accessoryType) {
    if (!service) return false;
    return accessoryTypeForDXServiceTypeString(service->serviceType()) == accessoryType;
}

platform::foundation::Dictionary servicesMap() {
    platform::foundation::Dictionary map;
    for (const auto& [type, name] : kServiceNames) map.emplace(type, Value(localizedString(name)));
    return map;
}

// The map is a local that dies on return, so the name is handed back as a copy and not as a
// reference into it.
std::optional<std::string> localizedDescriptionForServiceType(std::string_view type) {
    const auto map = servicesMap();
    auto it = map.find(type);
    if (it == map.end() || !it->second.text()) return std::nullopt;
    return *it->second.text();
}

// Needs both halves: a characteristic with neither property is not write-only, and isReadOnly is
// false for it as well.
bool isWriteOnly(const std::shared_ptr<DXCharacteristic>& c) {
    return c && !c->hasProperty(DXCharacteristicPropertyReadable) && c->hasProperty(DXCharacteristicPropertyWritable);
}

bool isReadOnly(const std::shared_ptr<DXCharacteristic>& c) {
    return c && !c->hasProperty(DXCharacteristicPropertyWritable) && c->hasProperty(DXCharacteristicPropertyReadable);
}

bool isBoolean(const std::shared_ptr<DXCharacteristic>& c) {
    return c && c->metadata() && c->metadata()->format == std::string(DXCharacteristicMetadataFormatBool);
}

bool isTextWritable(const std::shared_ptr<DXCharacteristic>& c) {
    return c && c->metadata() && c->metadata()->format == std::string(DXCharacteristicMetadataFormatString) &&
           c->hasProperty(DXCharacteristicPropertyWritable);
}

std::string localizedUnitDecoration(const std::shared_ptr<DXCharacteristic>& c) {
    // Characteristic, metadata and unit may each be absent, and the tests run in that order
    // because each one relies on the one before.
    if (!c || !c->metadata() || !c->metadata()->units) return "";
    const std::string& unit = *c->metadata()->units;
    if (unit == DXCharacteristicMetadataUnitsCelsius) return "\u2103";
    if (unit == DXCharacteristicMetadataUnitsArcDegree) return "\u00BA";
    if (unit == DXCharacteristicMetadataUnitsFahrenheit) return "\u2109";
    if (unit == DXCharacteristicMetadataUnitsPercentage) return "%";
    // Units other than the four above get no sign, so their values show as bare numbers.
    return "";
}

// An empty result means "no name for this number" and tells localizedDescriptionForValue to format
// the number instead.
std::optional<std::string> predeterminedValueDescriptionForNumber(const std::shared_ptr<DXCharacteristic>& c,
                                                                  std::int64_t number) {
    if (!c) return std::nullopt;
    const auto names = valueNamesFor(c->characteristicType());
    if (!names) return std::nullopt;
    // The two-name scheme has no upper or lower limit: for Power State 0 gives "Off", while 1, 2
    // and -1 all give "On".
    if (names->anyNonZero) return localizedString(number != 0 ? names->anyNonZero : names->zero);
    // The negative test must come before the cast, which would turn -1 into a huge unsigned
    // number. The lock states have four names, so 3 gives "Unknown" and 4 gives nothing.
    if (number < 0 || static_cast<std::uint64_t>(number) >= names->byValue.size()) return std::nullopt;
    const char* name = names->byValue[static_cast<std::size_t>(number)];
    if (!name) return std::nullopt;
    return localizedString(name);
}

// The order of the tests decides the text. Write-only comes first, whatever value is passed, and
// the boolean format comes before the name table, so an Outlet In Use with format "bool" shows
// "On" rather than "Yes".
std::string localizedDescriptionForValue(const std::shared_ptr<DXCharacteristic>& c, const Value& value) {
    if (isWriteOnly(c)) return localizedString("Write-Only Characteristic");
    if (isBoolean(c)) return localizedString(boolValue(value) ? "On" : "Off");
    // Raw data has no integer reading: it shows as itself.
    if (value.data()) return value.description();
    // Both the name lookup and the number formatting work from this one integer.
    const std::int64_t n = integerValue(value);
    if (auto name = predeterminedValueDescriptionForNumber(c, n)) return *name;
    const std::optional<Value> step = c && c->metadata() ? c->metadata()->stepValue : std::nullopt;
    // Reached when no name fits. With 21, a step of 0.1 and Celsius the parts are "21.0" and the
    // degree sign; for a null characteristic the step and the unit are both missing and just the
    // digits remain.
    return formatNumber(n, fractionDigitsForStep(step)) + localizedUnitDecoration(c);
}

// The two tests exclude each other, so at most one suffix is added; a characteristic that is both
// readable and writable, or neither, keeps its bare description.
std::string localizedCharacteristicType(const std::shared_ptr<DXCharacteristic>& c) {
    if (!c) return "";
    if (isReadOnly(c)) return c->localizedDescription() + " " + localizedString("Read Only");
    if (isWriteOnly(c)) return c->localizedDescription() + " " + localizedString("Write Only");
    return c->localizedDescription();
}

}  // namespace vetrix
