// Description lookups: characteristic and service descriptions, kinds within a service, finders.
#include "app/engine/CharacteristicDescriptions.h"
#include "app/engine/EngineLog.h"
#include "app/testcases/protocol/DCPTestCases.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using namespace platform::home;

namespace {

// Descriptions are named by the upper-case type identifier.  Any other text, a lower-case or
// path-like one included, is no description and opens no file.
bool namesDescription(std::string_view type) {
    // The letter-case loop runs only on text that already has the identifier form, and it lets
    // digits and hyphens through because it looks for lower-case letters alone.
    if (!CharacteristicDescriptions::isTypeIdentifier(type)) return false;
    for (char ch : type) {
        if (ch >= 'a' && ch <= 'z') return false;
    }
    return true;
}

// The lookups in these routines load through here, so the name test cannot be bypassed. A rejected
// name and a type without a description look the same to the caller: both give nothing.
std::optional<Dictionary> loadDescription(std::string_view type) {
    if (!namesDescription(type)) return std::nullopt;
    return CharacteristicDescriptions::load(type);
}

// The service entry of a service description: its "RequiredChars" and "OptionalChars" (absent
// ones empty).  Nothing without a description, without an entry under the service's own type, or
// when either list is not a dictionary.
struct ServiceEntry {
    Dictionary required;
    Dictionary optional;
};

// Callers must tell "no entry" from "an entry with empty lists": the first means nothing is known
// about the service, the second that it requires nothing.
std::optional<ServiceEntry> serviceEntry(std::string_view serviceType) {
    const auto description = loadDescription(serviceType);
    if (!description) return std::nullopt;
    // A service description is keyed by its own type, with the lists one level below. A
    // characteristic description is flat, so descriptionFlag looks its key up directly.
    auto it = description->find(serviceType);
    if (it == description->end() || !it->second.dictionary()) return std::nullopt;
    const Dictionary& entry = *it->second.dictionary();
    ServiceEntry result;
    // Each pair is copied, but its second half is a pointer into result, so assigning through it
    // fills the right list. A key that is not found leaves that list empty.
    for (auto [key, target] : {std::pair{"RequiredChars", &result.required}, std::pair{"OptionalChars", &result.optional}}) {
        auto list = entry.find(key);
        if (list == entry.end()) continue;
        // A list of the wrong kind discards the whole entry. Treating it as empty would make a
        // service with a broken description appear to require nothing.
        if (!list->second.dictionary()) return std::nullopt;
        *target = *list->second.dictionary();
    }
    return result;
}

// The "%@" text of a number of the announced metadata.
std::optional<std::string> numberText(const std::optional<Value>& number) {
    // Booleans are let through as well as numbers; an absent value or any other kind gives no
    // text, which ends as the null Value in fetchValueForCharacteristics.
    if (!number || !(number->isNumber() || number->boolean())) return std::nullopt;
    return number->description();
}

// Each gap along the way counts as false: no characteristic, no description, no such key, or a
// value without a boolean reading. A false result therefore does not prove that the description
// says so.
bool descriptionFlag(const DCPTestCases::CharacteristicRef& c, std::string_view key) {
    if (!c) return false;
    const auto description = loadDescription(c->characteristicType());
    if (!description) return false;
    auto it = description->find(key);
    if (it == description->end()) return false;
    return it->second.boolean().value_or(false);
}

}  // namespace

bool DCPTestCases::isNorvaleDefined(std::string_view type) { return loadDescription(type).has_value(); }

std::optional<Dictionary> DCPTestCases::description(std::string_view type) { return loadDescription(type); }

// The two sources can disagree. verifyRead asks for both and fails on a difference, so keep them
// separate here and do not let one stand in for the other.
bool DCPTestCases::isCharacteristicsReadable(const CharacteristicRef& c, bool inSpec) {
    if (inSpec) return descriptionFlag(c, "Readable");
    return c && c->hasProperty(DXCharacteristicPropertyReadable);
}

// Same split as for readability; verifyWrite compares the two answers before it writes anything.
bool DCPTestCases::isCharacteristicsWritable(const CharacteristicRef& c, bool inSpec) {
    if (inSpec) return descriptionFlag(c, "Writable");
    return c && c->hasProperty(DXCharacteristicPropertyWritable);
}

// Announced numbers are turned into text so that callers can parse both sources the same way:
// numberAttribute accepts texts only, and a bare number would count as absent there.
Value DCPTestCases::fetchValueForCharacteristics(const CharacteristicRef& c, std::string_view key, bool inSpec) {
    if (!c) return Value();
    if (inSpec) {
        const auto description = loadDescription(c->characteristicType());
        if (!description) return Value();
        auto it = description->find(key);
        // The stored object is handed out unconverted, so its kind depends on the description, and
        // callers must check it before use.
        return it == description->end() ? Value() : it->second;
    }
    const auto& metadata = c->metadata();
    if (!metadata) return Value();
    std::optional<std::string> text;
    if (key == "Format") {
        text = metadata->format;
    } else if (key == "MinValue") {
        text = numberText(metadata->minimumValue);
    } else if (key == "MaxValue") {
        text = numberText(metadata->maximumValue);
    } else if (key == "Step") {
        text = numberText(metadata->stepValue);
    }
    // An unknown key, missing metadata field or non-number bound leaves text unset and comes back
    // as null.
    return text ? Value(*text) : Value();
}

// The service's own lists are asked first, and the required list before the optional one, so a
// type found in both is kRequired. A type that has a description but is in neither list, or whose
// service has no entry, is kDefined.
std::int64_t DCPTestCases::characteristicsTypeBasedOnSpec(std::string_view characteristicType,
                                                          std::string_view serviceType) {
    if (const auto entry = serviceEntry(serviceType)) {
        if (entry->required.find(characteristicType) != entry->required.end()) return kRequired;
        if (entry->optional.find(characteristicType) != entry->optional.end()) return kOptional;
    }
    return isNorvaleDefined(characteristicType) ? kDefined : kCustom;
}

// Works by elimination: start with a copy of the required list and strike out what the service
// holds. With A, B and C required and A and C present, B is left and is reported.
trelmo::Response DCPTestCases::serviceHasRequiredCharacteristics(const ServiceRef& service) {
    if (!service) return Response();
    const auto entry = serviceEntry(service->serviceType());
    if (!entry) return Response();
    Dictionary missing = entry->required;
    for (const auto& c : service->characteristics()) {
        // Erasing a type that is not in the dictionary does nothing, so optional, custom and
        // repeated characteristics need no special case.
        if (c) missing.erase(c->characteristicType());
    }
    if (!missing.empty()) {
        return VTDDomora::errorResponseWithMessage(service->name() + " is missing required characteristics: " +
                                                   Value(std::move(missing)).description() + ".");
    }
    return Response(Value(service->name() + " contains all the required characteristics."));
}

// Presence is decided by the finder, so both share its exact comparison, and a null service holds
// nothing.
bool DCPTestCases::charInService(std::string_view characteristicType, const ServiceRef& service) {
    return fetchCharacteristicsFromService(service, characteristicType) != nullptr;
}

DCPTestCases::ServiceRef DCPTestCases::fetchServiceFromAccessory(const AccessoryRef& accessory,
                                                                 std::string_view serviceType) {
    if (!accessory) return nullptr;
    for (const auto& service : accessory->services()) {
        if (service && service->serviceType() == serviceType) return service;
    }
    return nullptr;
}

DCPTestCases::CharacteristicRef DCPTestCases::fetchCharacteristicsFromService(const ServiceRef& service,
                                                                              std::string_view characteristicType) {
    if (!service) return nullptr;
    for (const auto& c : service->characteristics()) {
        if (c && c->characteristicType() == characteristicType) return c;
    }
    return nullptr;
}

// The walk has no early return, unlike fetchServiceFromAccessory: with several matching services
// the two return different ones. Null if there is no accessory or no match.
DCPTestCases::ServiceRef DCPTestCases::fetchInformationService(const AccessoryRef& accessory) {
    ServiceRef last;
    if (!accessory) return last;
    for (const auto& service : accessory->services()) {
        if (service && service->serviceType() == DXServiceTypeAccessoryInformation) last = service;
    }
    return last;
}

}  // namespace vetrix
