// Test information, value texts, the type tables of the home framework, value enumerations, and
// the status statistics of a node.

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestTreeSupport.h"
#include "framework/store/TestUtilities.h"
#include "framework/store/TestUtilitiesSupport.h"
#include "platform/home/DXTypeConstants.h"

namespace trelmo {

using platform::foundation::Dictionary;
using platform::foundation::Value;
namespace support = test_utilities;
namespace ts = tree_support;
namespace home = platform::home;

namespace {

// Supplies read-only views of stored tests: display information, texts for values, and figures
// about how a node's runs stand. Two fixed tables turn a stored index into a home framework type
// string; convertValue picks the table, tableIndex reduces the incoming value to a number and
// entryAt does the bounds check. Enumeration lookups and the child query behind the statistics
// read through the shared DataManager's secondary context. Nothing here changes a record or keeps
// state between calls. Table order is part of the contract, because callers pass positions and not
// names.
const std::array<const char*, 27> kServiceTypes = {
    home::DXServiceTypeLightbulb,
    home::DXServiceTypeSwitch,
    home::DXServiceTypeThermostat,
    home::DXServiceTypeGarageDoorOpener,
    home::DXServiceTypeAccessoryInformation,
    home::DXServiceTypeFan,
    home::DXServiceTypeOutlet,
    home::DXServiceTypeLockMechanism,
    home::DXServiceTypeLockManagement,
    home::DXServiceTypeAirQualitySensor,
    home::DXServiceTypeBattery,
    home::DXServiceTypeCarbonDioxideSensor,
    home::DXServiceTypeCarbonMonoxideSensor,
    home::DXServiceTypeContactSensor,
    home::DXServiceTypeDoor,
    home::DXServiceTypeHumiditySensor,
    home::DXServiceTypeLeakSensor,
    home::DXServiceTypeLightSensor,
    home::DXServiceTypeMotionSensor,
    home::DXServiceTypeOccupancySensor,
    home::DXServiceTypeSecuritySystem,
    home::DXServiceTypeStatefulProgrammableSwitch,
    home::DXServiceTypeStatelessProgrammableSwitch,
    home::DXServiceTypeSmokeSensor,
    home::DXServiceTypeTemperatureSensor,
    home::DXServiceTypeWindow,
    home::DXServiceTypeWindowCovering,
};

// The Information service's manufacturer, model, serial number and firmware version
// characteristics, in the accessory protocol's base-identifier form.
constexpr const char* kManufacturer = "00000020-0000-1000-8000-00D4A7C35E19";
// Position 18 in the table below; the manufacturer sits just before it at 17.
constexpr const char* kModel = "00000021-0000-1000-8000-00D4A7C35E19";
// Position 19 in the table below.
constexpr const char* kSerialNumber = "00000030-0000-1000-8000-00D4A7C35E19";
// Stands apart from the other three, at position 51, so the four cannot be treated as one
// consecutive block.
constexpr const char* kFirmwareVersion = "00000052-0000-1000-8000-00D4A7C35E19";

// The position is the number that characteristicTypeStringForNumber receives: 0 gives the power
// state and 69 the target vertical tilt. Inserting, removing or sorting entries changes the
// meaning of every later number, so new types belong at the end. Keep the declared size equal to
// the number of entries: a size that is too large still compiles and leaves null pointers at the
// end, which entryAt would then turn into a std::string.
const std::array<const char*, 70> kCharacteristicTypes = {
    home::DXCharacteristicTypePowerState,
    home::DXCharacteristicTypeHue,
    home::DXCharacteristicTypeSaturation,
    home::DXCharacteristicTypeBrightness,
    home::DXCharacteristicTypeTemperatureUnits,
    home::DXCharacteristicTypeCurrentTemperature,
    home::DXCharacteristicTypeTargetTemperature,
    home::DXCharacteristicTypeCurrentHeatingCooling,
    home::DXCharacteristicTypeTargetHeatingCooling,
    home::DXCharacteristicTypeCoolingThreshold,
    home::DXCharacteristicTypeHeatingThreshold,
    home::DXCharacteristicTypeCurrentRelativeHumidity,
    home::DXCharacteristicTypeTargetRelativeHumidity,
    home::DXCharacteristicTypeCurrentDoorState,
    home::DXCharacteristicTypeTargetDoorState,
    home::DXCharacteristicTypeObstructionDetected,
    home::DXCharacteristicTypeName,
    kManufacturer,
    kModel,
    kSerialNumber,
    home::DXCharacteristicTypeIdentify,
    home::DXCharacteristicTypeRotationDirection,
    home::DXCharacteristicTypeRotationSpeed,
    home::DXCharacteristicTypeOutletInUse,
    home::DXCharacteristicTypeVersion,
    home::DXCharacteristicTypeLogs,
    home::DXCharacteristicTypeAudioFeedback,
    home::DXCharacteristicTypeAdminOnlyAccess,
    home::DXCharacteristicTypeSecuritySystemAlarmType,
    home::DXCharacteristicTypeMotionDetected,
    home::DXCharacteristicTypeCurrentLockMechanismState,
    home::DXCharacteristicTypeTargetLockMechanismState,
    home::DXCharacteristicTypeLockMechanismLastKnownAction,
    home::DXCharacteristicTypeLockManagementControlPoint,
    home::DXCharacteristicTypeLockManagementAutoSecureTimeout,
    home::DXCharacteristicTypeAirParticulateDensity,
    home::DXCharacteristicTypeAirParticulateSize,
    home::DXCharacteristicTypeAirQuality,
    home::DXCharacteristicTypeBatteryLevel,
    home::DXCharacteristicTypeCarbonDioxideDetected,
    home::DXCharacteristicTypeCarbonDioxideLevel,
    home::DXCharacteristicTypeCarbonDioxidePeakLevel,
    home::DXCharacteristicTypeCarbonMonoxideDetected,
    home::DXCharacteristicTypeCarbonMonoxideLevel,
    home::DXCharacteristicTypeChargingState,
    home::DXCharacteristicTypeContactState,
    home::DXCharacteristicTypeCurrentHorizontalTilt,
    home::DXCharacteristicTypeCurrentLightLevel,
    home::DXCharacteristicTypeCurrentPosition,
    home::DXCharacteristicTypeCurrentSecuritySystemState,
    home::DXCharacteristicTypeCurrentVerticalTilt,
    kFirmwareVersion,
    home::DXCharacteristicTypeHardwareVersion,
    home::DXCharacteristicTypeHoldPosition,
    home::DXCharacteristicTypeInputEvent,
    home::DXCharacteristicTypeLeakDetected,
    home::DXCharacteristicTypeOccupancyDetected,
    home::DXCharacteristicTypeOutputState,
    home::DXCharacteristicTypePositionState,
    home::DXCharacteristicTypeSmokeDetected,
    home::DXCharacteristicTypeSoftwareVersion,
    home::DXCharacteristicTypeStatusActive,
    home::DXCharacteristicTypeStatusFault,
    home::DXCharacteristicTypeStatusJammed,
    home::DXCharacteristicTypeStatusLowBattery,
    home::DXCharacteristicTypeStatusTampered,
    home::DXCharacteristicTypeTargetHorizontalTilt,
    home::DXCharacteristicTypeTargetSecuritySystemState,
    home::DXCharacteristicTypeTargetPosition,
    home::DXCharacteristicTypeTargetVerticalTilt,
};

// The table index a value names: a number's integer part, a text's leading integer, 0 for
// anything else.  Nothing when it lies beyond the 32-bit range, so it cannot wrap onto an entry.
std::optional<std::int64_t> tableIndex(const Value& value) {
    // Stays 0 for a value that is neither text nor number, so such a value selects the first entry
    // of a table instead of none.
    std::int64_t index = 0;
    if (const auto* text = value.text()) {
        // The result may exceed 32 bits; the range check at the end covers this path as well as
        // the whole-number one.
        index = support::leadingInteger(*text);
    } else if (auto whole = value.integer()) {
        // Whole numbers are tried before reals, so a large integer is not rounded by a trip
        // through double.
        index = *whole;
    } else if (auto real = value.number()) {
        // The bounds are exclusive and one step outside the 32-bit range, because the cast drops
        // the fraction: 2147483647.9 still becomes 2147483647. The test is written as a negated
        // "inside" so that NaN, for which both comparisons are false, is rejected too. Casting a
        // double that does not fit the integer type would be undefined behaviour, so this must
        // come before the cast.
        if (!(*real > -2147483649.0 && *real < 2147483648.0)) return std::nullopt;
        // Truncates toward zero: 3.9 selects entry 3, and -0.5 becomes 0 and selects the first
        // entry.
        index = static_cast<std::int64_t>(*real);
    }
    // Guards the text and whole-number paths; a real has already passed its own check.
    if (index < std::numeric_limits<std::int32_t>::min() || index > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return index;
}

// N is deduced from the table, so the limit follows the array's declared size. For the 27 service
// types, 26 gives the window covering, while 27, -1 and an index rejected by tableIndex all give
// an empty text.
template <std::size_t N>
std::string entryAt(const std::array<const char*, N>& table, const Value& value) {
    auto index = tableIndex(value);
    // The negative test must come before the unsigned cast, which would otherwise turn -1 into a
    // huge number.
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= N) return "";
    return table[static_cast<std::size_t>(*index)];
}

}  // namespace

// Works for a null header as well: each lookup falls back on its own, and the result then
// describes an untitled test with status 2.
Dictionary TestUtilities::getInfoForTest(const std::shared_ptr<TestHeader>& header) {
    auto name = header ? header->name() : std::nullopt;
    auto description = header ? header->desc() : std::nullopt;
    auto test = header ? header->test() : nullptr;
    // A stored 0 is a present result and stays 0; 2 is used only when the header, its test or the
    // result is absent. statisticsForTest counts 2 under "notscheduled".
    const auto code = static_cast<std::uint32_t>(test && test->result() ? *test->result() : 2);
    return Dictionary{
        {"name", Value(name && !name->empty() ? *name : std::string("Untitled Test"))},
        {"description", Value(description ? *description : std::string("No Description"))},
        {"runnable-status", Value(code)},
        {"status", Value(capitalizedStringFromTestStatus(static_cast<std::int32_t>(code)))},
    };
}

// The name must match exactly. Nothing is returned for an unknown name, while a known name with an
// index outside its table gives an empty text, so callers can tell the two apart.
std::optional<std::string> TestUtilities::convertValue(const Value& value, const std::string& allowedValuesName) {
    if (allowedValuesName == "CharacteristicType") return characteristicTypeStringForNumber(value);
    if (allowedValuesName == "AccessoryServiceType") return accessoryServiceTypeStringForNumber(value);
    return std::nullopt;
}

std::string TestUtilities::accessoryServiceTypeStringForNumber(const Value& value) {
    return entryAt(kServiceTypes, value);
}

std::string TestUtilities::characteristicTypeStringForNumber(const Value& value) {
    return entryAt(kCharacteristicTypes, value);
}

// Text is passed through unchanged, so a text "None" cannot be told from a null value in the
// output. Binary data is reduced to a fixed marker and its bytes are not shown.
std::string TestUtilities::valueToStringRepresentation(const Value& value) {
    using K = Value::Kind;
    // There is no default label, which lets compilers that check enum switches point out a newly
    // added kind. At run time such a kind would reach the "Unsupported Value" return, as dates,
    // URLs and sets do.
    switch (value.kind()) {
        case K::Null:
            return "None";
        case K::Text:
            return *value.text();
        case K::Bool:
        case K::Integer:
        case K::Unsigned:
        case K::Double:
        case K::Array:
        case K::Dictionary:
            return value.description();
        case K::Data:
            return "[ Binary Data ]";
        case K::Date:
        case K::Url:
        case K::Set:
            break;
    }
    return "Unsupported Value";
}

// Keeps a fetch that gave no list (nothing returned) apart from one that matched no enumeration
// (an empty list).
std::optional<std::vector<std::shared_ptr<APIParameterEnum>>> TestUtilities::fetchEnumsForExpectedAllowedValues(
    const std::string& name) {
    auto list = ts::fetch(DataManager::sharedInstance().secondaryManagedObjectContext(),
                          ts::request(APIParameterEnum::kEntityName, "name = %@", {name}));
    if (!list) return std::nullopt;
    return record_values::asList<APIParameterEnum>(*list);
}

// Joins the values of all enumerations with this name into one list, in fetch order and without
// removing duplicates. Here a failed fetch and an unknown name both end as an empty list.
std::vector<std::shared_ptr<APIParameterEnumValue>> TestUtilities::fetchValuesForExpectedValues(
    const std::string& name) {
    std::vector<std::shared_ptr<APIParameterEnumValue>> values;
    if (auto enumerations = fetchEnumsForExpectedAllowedValues(name))
        for (auto& enumeration : *enumerations)
            for (auto& value : enumeration->enumvalues()) values.push_back(value);
    return values;
}

// A step is counted by itself, so its total is 1. Another node is counted by its direct children
// only; deeper descendants are not visited. The "percents" are fractions between 0 and 1. Four
// children with statuses 0, 7, 4 and 4 give pass 0.25, fail 0.25, running 0.5 and incomplete 0.5.
Dictionary TestUtilities::statisticsForTest(const std::shared_ptr<TestHeader>& header) {
    // Buckets in the order they are filled; the two derived ones are computed afterwards.
    struct Bucket {
        const char* key;
        std::uint32_t status;
    };
    // Statuses 1 and 7 share the "fail" key. Each status number appears once, so a test raises at
    // most one of these buckets.
    static constexpr Bucket kSingle[] = {{"pass", 0},     {"fail", 1},     {"fail", 7},       {"error", 6},
                                         {"timeout", 8},  {"stop", 9},     {"unknown", 255},  {"running", 4},
                                         {"pause", 5},    {"block", 10},   {"skip", 11},      {"nostatus", 13},
                                         {"notscheduled", 2}, {"scheduled", 3}, {"warning", 16}};
    std::map<std::string, std::uint64_t> counts;
    // Every key is entered up front, so callers find all buckets in both dictionaries even when
    // nothing was counted.
    for (const auto& bucket : kSingle) counts[bucket.key] = 0;
    counts["total"] = 0;
    auto count = [&](std::int64_t stored) {
        // Keeps the low 32 bits, so -1 becomes 4294967295 and matches no bucket. A status without
        // a bucket, such as 12, raises only the total, so the buckets can add up to less than it.
        const auto status = static_cast<std::uint32_t>(static_cast<std::uint64_t>(stored));
        ++counts["total"];
        for (const auto& bucket : kSingle)
            if (bucket.status == status) ++counts[bucket.key];
    };
    auto statusOf = [](const std::shared_ptr<TestHeader>& h) {
        auto test = h ? h->test() : nullptr;
        // A missing test or result reads as 0, the number of the "pass" bucket.
        return test ? test->result().value_or(0) : std::int64_t{0};
    };

    if (header && header->isStep()) {
        count(statusOf(header));
    } else if (header) {
        auto children =
            ts::fetch(DataManager::sharedInstance().secondaryManagedObjectContext(),
                      ts::request(TestHeader::kEntityName, "parentid = %@ AND rootIdentifier = %@",
                                  {record_values::val(header->identifier()), record_values::val(header->rootIdentifier())},
                                  TestHeader::kIndex));
        if (children)
            for (auto& child : *children) count(statusOf(record_values::as<TestHeader>(child)));
    }
    // Sums of finished buckets, so they must come after all counting. They overlap the single
    // buckets and must not be added to the total.
    counts["incomplete"] = counts["running"] + counts["pause"] + counts["nostatus"] + counts["notscheduled"] +
                           counts["scheduled"];
    counts["willnotcomplete"] =
        counts["error"] + counts["timeout"] + counts["unknown"] + counts["stop"] + counts["skip"] + counts["block"];

    Dictionary countValues, percents;
    const auto total = static_cast<float>(counts["total"]);
    for (const auto& [key, n] : counts) {
        countValues[key] = Value(n);
        const float share = key == "total" ? 1.0f : static_cast<float>(n) / total;
        percents[key] = Value(static_cast<double>(share));
    }
    return Dictionary{{"counts", Value(countValues)}, {"percents", Value(percents)}};
}

}  // namespace trelmo
