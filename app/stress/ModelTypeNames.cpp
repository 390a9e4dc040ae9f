// The stress model's tables: format codes, display names of characteristic and service types,
// enumeration values and their names, accessory category images.
#include <algorithm>
#include <cctype>
#include <set>

#include "app/stress/Model.h"
#include "platform/foundation/Text.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/ui/Image.h"

namespace vetrix {

namespace home = platform::home;

namespace {

// Type names that do not follow the word-splitting rule, by constant suffix.
struct FixedName {
    // The lookup compares it in full with a constant's name, case included, so "powerstate" would
    // not match the "PowerState" entry.
    const char* suffix;
    // The text shown for the type; in kCategoryImages it is the image's base name, to which
    // buildTables adds ".png".
    const char* name;
};
// An entry here wins over the word-splitting rule: "PowerState" would split into "Power State" but
// is shown as "Power". A suffix whose split form already reads well needs no entry.
constexpr FixedName kFixedCharacteristicNames[] = {
    {"AdminOnlyAccess", "Admin-only Access"},
    {"CurrentHeatingCooling", "Current Heat/Cooling"},
    {"TargetHeatingCooling", "Target Heat/Cooling"},
    {"CurrentLockMechanismState", "Current Lock Mech State"},
    {"TargetLockMechanismState", "Target Lock Mech State"},
    {"CurrentRelativeHumidity", "Current Humidity"},
    {"TargetRelativeHumidity", "Target Humidity"},
    {"LockManagementAutoSecureTimeout", "Auto-Secure Timeout"},
    {"LockManagementControlPoint", "Control Point"},
    {"LockMechanismLastKnownAction", "Last Known Action"},
    {"OutletInUse", "Outlet-in-Use"},
    {"PowerState", "Power"},
    {"SecuritySystemAlarmType", "Alarm Type"},
    {"CurrentSecuritySystemState", "Current Security State"},
    {"TargetSecuritySystemState", "Target Security State"},
    {"CarbonDioxideDetected", "CO2 Detected"},
    {"CarbonDioxideLevel", "CO2 Level"},
    {"CarbonDioxidePeakLevel", "CO2 Peak Level"},
    {"CarbonMonoxideLevel", "CO Detected"},  // a level, shown with the word Detected
    {"CarbonMonoxidePeakLevel", "CO Peak Level"},
    {"SetupStreamEndpoint", "Setup Endpoint"},
    {"SupportedVideoStreamConfiguration", "Supported Video Config"},
    {"SupportedAudioStreamConfiguration", "Supported Audio Config"},
    {"SupportedRTPConfiguration", "Supported RTP Config"},
    {"SelectedStreamConfiguration", "Selected Stream Config"},
};
// An entry equal to its own suffix still has an effect: it keeps "GarageDoorOpener" as one word,
// where the rule would give "Garage Door Opener".
constexpr FixedName kFixedServiceNames[] = {
    {"GarageDoorOpener", "GarageDoorOpener"},
    {"CarbonDioxideSensor", "C02 Sensor"},
    {"HeaterCooler", "Heater Coolor"},
    {"HumidifierDehumidifier", "Humidifier/Dehumidifier"},
};
// Characteristic types the stress tester has no display name for.
const std::set<std::string_view> kUnnamedCharacteristics = {"LockPhysicalControls"};

// "CameraRTPStreamManagement" -> "Camera RTP Stream Management": a blank before a capital that
// follows a lower-case letter or a digit, and before the last capital of a run of capitals that a
// lower-case letter follows.
std::string splitWords(std::string_view suffix) {
    // The cast matters where char is signed: the <cctype> functions have undefined behaviour for
    // negative arguments other than EOF.
    auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = suffix[i];
        // The first character gets no blank, and the test on i also keeps suffix[i - 1] in range.
        if (i > 0 && upper(c)) {
            const char before = suffix[i - 1];
            const bool afterWord = lower(before) || digit(before);
            // In "CameraRTPStream", R follows a lower-case letter and gets a blank; T and P follow
            // capitals but precede none in lower case, so they get none; S follows P and precedes
            // t, so it gets one. The size check covers a run that ends the string: "StreamID"
            // becomes "Stream ID".
            const bool endsCapitals = upper(before) && i + 1 < suffix.size() && lower(suffix[i + 1]);
            if (afterWord || endsCapitals) out += ' ';
        }
        out += c;
    }
    return out;
}

// Has no failure result: a suffix missing from the fixed names falls through to splitWords, so a
// constant added to the framework's tables gets a display name without a change here.
std::string fixedOrSplit(std::string_view suffix, const FixedName* begin, const FixedName* end) {
    for (auto* f = begin; f != end; ++f) {
        // Comparing a string_view with a const char* compares the characters, not the addresses.
        if (suffix == f->suffix) return f->name;
    }
    return splitWords(suffix);
}

// Enumeration values and names, by characteristic suffix.
struct Enumeration {
    // Must equal the name of a characteristic type constant; buildTables drops the entry if no
    // constant has that name.
    const char* suffix;
    // Parallel to names: names[i] is the text for values[i], and getValueForString relies on that
    // to turn a name back into its value.
    std::vector<std::int64_t> values;  // empty: no value list
    std::vector<std::string> names;  // empty: no name list
};

// The bound is inclusive: upTo(2) is {0, 1, 2}. A negative bound gives an empty vector, which
// buildTables takes for a missing value list.
std::vector<std::int64_t> upTo(std::int64_t last) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = 0; i <= last; ++i) v.push_back(i);
    return v;
}

std::vector<Enumeration> enumerations() {
    // This list and the three after it each serve a current and a target characteristic, so a
    // change to one shows up in both.
    const std::vector<std::string> door = {"Open", "Closed", "Opening", "Closing", "Stopped", "Invalid"};
    const std::vector<std::string> heatingCooling = {"Off", "Heat", "Cool", "Auto", "Invalid"};
    const std::vector<std::string> lock = {"Unsecured", "Secured", "Jammed", "Unknown", "Invalid"};
    const std::vector<std::string> security = {"Armed, Occupied", "Armed, Unoccupied", "Armed, Night", "Disarmed",
                                               "Triggered"};
    // Where an entry has both lists, they must keep the same length and order. Values need not
    // ascend: for ContactState "No Contact" stands for 1 and "Contact State Detected" for 0.
    // TargetSecuritySystemState takes the first four security names for 0 to 3, which leaves out
    // "Triggered". TargetDoorState has names but no values, so its names can be listed but not
    // turned back into a value.
    return {
        {"CurrentDoorState", upTo(5), door},
        {"TargetDoorState", {}, door},
        {"CurrentHeatingCooling", upTo(4), heatingCooling},
        {"TargetHeatingCooling", upTo(4), heatingCooling},
        {"RotationDirection", upTo(2), {"Clockwise", "CounterClockwise", "Invalid"}},
        {"TemperatureUnits", upTo(2), {"Celsius", "Fahrenheit", "Invalid"}},
        {"CurrentLockMechanismState", upTo(4), lock},
        {"TargetLockMechanismState", {}, lock},
        {"LockMechanismLastKnownAction", upTo(9),
         {"Secured physically inside", "Unsecured physically inside", "Secured physically outside",
          "Unsecured physically outside", "Secured with a keypad", "Unsecured with a keypad", "Secured remotely",
          "Unsecured remotely", "Secured via time out", "Invalid"}},
        {"AirParticulateSize", upTo(1), {"2.5\u00B5m", "10 \u00B5m"}},
        {"AirQuality", upTo(5), {"Unknown", "Excellent", "Good", "Fair", "Inferior", "Poor"}},
        {"PositionState", upTo(2), {"Closing", "Opening", "Stopped"}},
        {"CurrentSecuritySystemState", upTo(4), security},
        {"TargetSecuritySystemState", upTo(3), {security.begin(), security.begin() + 4}},
        {"BatteryLevel", upTo(1), {"Normal", "Low"}},
        {"StatusJammed", upTo(1), {"No Jam", "Jammed"}},
        {"StatusTampered", upTo(1), {"No Tampering", "Tampered"}},
        {"LeakDetected", upTo(1), {"No Leak", "Leak Detected"}},
        {"SmokeDetected", upTo(1), {"No Smoke", "Smoke Detected"}},
        {"ChargingState", upTo(1), {"Not Charging", "Charing in Progress"}},
        {"ContactState", {1, 0}, {"No Contact", "Contact State Detected"}},
        {"StatusFault", upTo(1), {"No Faults", "General Fault"}},
        {"CarbonMonoxideDetected", upTo(1), {"No CO", "CO detected"}},
        {"CarbonDioxideDetected", upTo(1), {"No CO2", "CO2 Detected"}},
        {"OccupancyDetected", upTo(1), {"Not Occupied", "Occupied"}},
        {"SecuritySystemAlarmType", upTo(1), {"No Alarm", "Unknown"}},
        {"LockPhysicalControls", upTo(1), {}},
    };
}

// Category images: category suffix and the image's base name.
constexpr FixedName kCategoryImages[] = {
    {"Other", "Other"},
    {"Bridge", "Bridge"},
    {"Door", "Door"},
    {"DoorLock", "Lock"},
    {"VideoDoorbell", "Doorbell"},
    {"Fan", "Fan"},
    {"GarageDoorOpener", "GDO"},
    {"IPCamera", "IPCamera"},
    {"Lightbulb", "Lightbulb"},
    {"Outlet", "Outlet"},
    {"ProgrammableSwitch", "PSwitch"},
    {"RangeExtender", "Range"},
    {"SecuritySystem", "Security"},
    {"Sensor", "Sensor"},
    {"Switch", "Switch"},
    {"Thermostat", "Thermostat"},
    {"Window", "Window"},
    {"WindowCovering", "Covering"},
    {"AirPurifier", "Purifier"},
    {"AirHeater", "Heater"},
    {"AirConditioner", "AC"},
    {"AirHumidifier", "Humidifier"},
    {"AirDehumidifier", "Dehumidifier"},
    {"Sprinkler", "Sprinkler"},
    {"Faucet", "Faucet"},
    {"ShowerHead", "Showerhead"},
};

// Finds the type string that belongs to a constant's name, by a linear scan that stops at the
// first match. The pointer refers to the constant table's own string; null means that the table
// has no such name, and callers must check for it.
const char* typeWithSuffix(std::string_view suffix, const home::DXTypeConstant* begin,
                           const home::DXTypeConstant* end) {
    for (auto* c = begin; c != end; ++c) {
        if (suffix == c->name) return c->type;
    }
    return nullptr;
}

}  // namespace

// Fills the tables that the lookups below read. The maps are filled with emplace, which keeps an
// entry already present, so for a repeated key the first one wins.
void Model::buildTables() {
    // The samples that writes toggle between.
    data1_ = platform::foundation::text::base64Decode("AQIDBAUGBwg=").value_or(Data{});
    // Text that fails to decode leaves an empty sample instead of raising an error.
    data2_ = platform::foundation::text::base64Decode("CAcGBQQDAgE=").value_or(Data{});
    tlv81_ = {0x01, 0x02, 0x03, 0x04};
    tlv82_ = {0x01, 0x03, 0x08, 0x09, 0x10};

    // Maps the framework's format strings to the model's own codes. A format left out of this list
    // is reported as kFormatOther by formatCode, and isNumber then answers false for it.
    const std::pair<const char*, std::int64_t> formats[] = {
        {home::DXCharacteristicMetadataFormatString, kFormatString},
        {home::DXCharacteristicMetadataFormatBool, kFormatBool},
        {home::DXCharacteristicMetadataFormatArray, kFormatArray},
        {home::DXCharacteristicMetadataFormatDictionary, kFormatDictionary},
        {home::DXCharacteristicMetadataFormatData, kFormatData},
        {home::DXCharacteristicMetadataFormatTLV8, kFormatTLV8},
        {home::DXCharacteristicMetadataFormatFloat, kFormatFloat},
        {home::DXCharacteristicMetadataFormatInt, kFormatInt},
        {home::DXCharacteristicMetadataFormatUInt8, kFormatUInt8},
        {home::DXCharacteristicMetadataFormatUInt16, kFormatUInt16},
        {home::DXCharacteristicMetadataFormatUInt32, kFormatUInt32},
        {home::DXCharacteristicMetadataFormatUInt64, kFormatUInt64},
    };
    for (const auto& [format, code] : formats) formatDict_.emplace(format, code);

    for (const auto& c : home::kDXCharacteristicTypeConstants) {
        // Leaving the type out makes supports() false for it, and translateType falls back to the
        // object's own description or kCustomType. Its value list is still registered by the
        // enumeration loop below.
        if (kUnnamedCharacteristics.count(c.name)) continue;
        typeDict_.emplace(c.type, fixedOrSplit(c.name, std::begin(kFixedCharacteristicNames),
                                               std::end(kFixedCharacteristicNames)));
    }
    // Services share typeDict_ with characteristics, so translateType and supports work for both
    // kinds of type. The characteristics went in first and would keep their name if a type string
    // occurred in both.
    for (const auto& c : home::kDXServiceTypeConstants) {
        typeDict_.emplace(c.type, fixedOrSplit(c.name, std::begin(kFixedServiceNames), std::end(kFixedServiceNames)));
    }

    for (const auto& e : enumerations()) {
        const char* type = typeWithSuffix(e.suffix, std::begin(home::kDXCharacteristicTypeConstants),
                                          std::end(home::kDXCharacteristicTypeConstants));
        // A suffix that the framework's constants do not know is passed over, and the other
        // entries are still registered.
        if (!type) continue;
        // An empty list is not stored, so charDefines and charValues answer nullopt for it, not an
        // empty vector. That is why definesChar is false for TargetDoorState although charValues
        // has its names.
        if (!e.values.empty()) valuesDict_.emplace(type, std::vector<Value>(e.values.begin(), e.values.end()));
        if (!e.names.empty()) valuesTranslateDict_.emplace(type, e.names);
    }

    for (const auto& [suffix, base] : kCategoryImages) {
        const char* type = typeWithSuffix(suffix, std::begin(home::kDXAccessoryCategoryTypeConstants),
                                          std::end(home::kDXAccessoryCategoryTypeConstants));
        if (!type) continue;
        // An image that cannot be loaded gets no entry, so the list holds no null pointers. For
        // example, the "DoorLock" category asks for "Lock.png" and is stored under its type
        // string, not under "DoorLock".
        if (auto image = platform::ui::Image::named(std::string(base) + ".png")) imageList_.emplace(type, image);
    }
}

std::int64_t Model::translateFormat(const std::optional<std::string>& format) {
    return sharedInstance().formatCode(format);
}

// A missing format and an unknown one give the same answer, kFormatOther, so callers cannot tell
// them apart.
std::int64_t Model::formatCode(const std::optional<std::string>& format) const {
    if (!format) return kFormatOther;
    auto it = formatDict_.find(*format);
    return it == formatDict_.end() ? kFormatOther : it->second;
}

// A non-empty description from the object takes precedence over the name in typeDict_. With the
// name "Power" and a type that starts with "00000025-", the result is "Power (25)", and "Power
// (25)(H)" if the object is hidden.
std::string Model::translateType(const std::string& type, const CharacteristicRef& object) {
    std::optional<std::string> name;
    if (object && !object->localizedDescription().empty()) name = object->localizedDescription();
    if (!name) {
        const auto& table = sharedInstance().typeDict_;
        if (auto it = table.find(type); it != table.end()) name = it->second;
    }
    // Returns before the suffixes are added, so an unnamed type shows neither its number nor the
    // hidden mark.
    if (!name) return kCustomType;
    std::string text = *name + hexToString(type);
    if (object && object->hasProperty(home::DXCharacteristicPropertyHidden)) text += "(H)";
    return text;
}

// Without an object the name can come only from typeDict_, and no hidden mark is added.
std::string Model::translateType(const std::string& type) { return translateType(type, nullptr); }

// Shortens a type to its first group without leading zeros: "0000003E-0000-1000" gives " (3E)".
// The leading blank is part of the result because translateType appends it directly to the name. A
// type without a dash is taken whole.
std::string Model::hexToString(std::string_view type) {
    std::string_view group = type.substr(0, type.find('-'));
    const auto significant = group.find_first_not_of('0');
    // A group that is empty or all zeros has no significant digit and gives " ()"; substr would
    // throw if it were passed npos.
    group = significant == std::string_view::npos ? std::string_view{} : group.substr(significant);
    return " (" + std::string(group) + ")";
}

// True for named characteristic and service types alike. The match is exact, so the type must be
// spelled as in the framework's constants.
bool Model::supports(const std::string& type) { return sharedInstance().typeDict_.count(type) != 0; }

bool Model::isNumber(const std::optional<std::string>& format) {
    const std::int64_t code = translateFormat(format);
    // Relies on the order of the codes: the numeric formats must stay above kFormatTLV8 and the
    // others at or below it. kFormatOther is ruled out by name because missing and unknown formats
    // end up there.
    return code > kFormatTLV8 && code != kFormatOther;
}

// Asks about the value list alone; a characteristic that has just names counts as not defined.
bool Model::definesChar(const CharacteristicRef& characteristic) { return charDefines(characteristic).has_value(); }

namespace {

// The table's entry for the characteristic's type.
template <typename T>
std::optional<T> entryForType(const std::map<std::string, T>& table,
                              const std::shared_ptr<home::DXCharacteristic>& characteristic) {
    // A null characteristic is answered like an unknown type. The entry is returned as a copy, so
    // the caller may change it without touching the shared table.
    if (!characteristic) return std::nullopt;
    auto it = table.find(characteristic->characteristicType());
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<std::vector<Model::Value>> Model::charDefines(const CharacteristicRef& characteristic) {
    return entryForType(sharedInstance().valuesDict_, characteristic);
}

std::optional<std::vector<std::string>> Model::charValues(const CharacteristicRef& characteristic) {
    return entryForType(sharedInstance().valuesTranslateDict_, characteristic);
}

// Turns a displayed name back into its value by position: "Opening" for CurrentDoorState is at
// position 2, and the value there is 2. An empty Value means that the characteristic lacks one of
// the two lists or that the name is not among them.
Model::Value Model::getValueForString(const std::string& name, const CharacteristicRef& characteristic) {
    const auto names = charValues(characteristic);
    const auto values = charDefines(characteristic);
    if (!names || !values) return Value();
    auto it = std::find(names->begin(), names->end(), name);
    if (it == names->end()) return Value();
    const auto position = static_cast<std::size_t>(it - names->begin());
    // Guards against a name list longer than its value list.
    return position < values->size() ? (*values)[position] : Value();
}

// Searches by the category's type string, the key under which buildTables stored the image. The
// result can be null, so callers must be ready to show no image.
std::shared_ptr<platform::ui::Image> Model::getImageForCategory(
    const std::optional<home::DXAccessoryCategory>& category) const {
    if (category && !category->categoryType.empty()) {
        if (auto it = imageList_.find(category->categoryType); it != imageList_.end()) return it->second;
    }
    auto other = imageList_.find("Other");
    return other == imageList_.end() ? nullptr : other->second;
}

}  // namespace vetrix
