/*
 * Runs lookups and writes on an accessory that is already paired, keeping no state of its own:
 * homes, accessories and scan results all live in the engine passed in. The write path finds the
 * home first, then the accessory inside it, picks the first characteristic that qualifies and
 * hands it to the engine's verifyAttribute. The state number goes the other way, left in the
 * engine by a scan for the caller to read, while the instance numbers are returned as a map. Two
 * of the operations are also entered by selector, with their arguments taken by position.
 */
#include "app/discovery/IPAccessoryOperations.h"

#include "app/discovery/EchowayDiscovery.h"
#include "app/engine/CharacteristicDescriptions.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"

namespace vetrix::IPAccessoryOperations {

using platform::foundation::Value;
using trelmo::Response;

namespace {

// Lets the failure messages name an identifier that was not given, without reading an empty
// optional.
std::string orNull(const OptionalText& text) { return text.value_or("(null)"); }

}  // namespace

Response fetchStateNumber4IPAccessory(VTDDomora& engine, const OptionalText& accessoryName) {
    (void)accessoryName;
    // Set before the scan, so a scan that stores nothing leaves -1 and not the number of an
    // earlier accessory.
    engine.setStateNumber(Value(std::int64_t{-1}));
    Response scanned = EchowayDiscovery(engine).scanEchowayDcpDataWithType(EchowayDiscovery::kHandlerStateNumber);
    if (scanned.didFail()) return scanned;
    return Response();
}

// Goes from name to unique ID to accessory, then fills one map shared by services and
// characteristics. The map is local until the end, so a single missing instance number gives up
// all entries gathered so far.
std::optional<InstanceIDMap> fetchInstanceID(VTDDomora& engine, const OptionalText& homeName,
                                             const OptionalText& accessoryName, Response* response) {
    // The caller may pass no response pointer; the empty result then is the only sign of failure.
    auto fail = [response](const std::string& message) -> std::optional<InstanceIDMap> {
        if (response) *response = VTDDomora::errorResponseWithMessage(message);
        return std::nullopt;
    };
    auto home = engine.findHomeWithName(homeName);
    if (!home) return fail("Home " + orNull(homeName) + " not found.");
    OptionalText uuid;
    if (accessoryName) {
        // A local copy of the table, so the iterator stays valid while the text is taken from it.
        // A name the table lacks leaves uuid empty, and the lookup below still runs with it.
        const auto ids = engine.accessoryName2UniqueID();
        if (auto it = ids.find(*accessoryName); it != ids.end()) uuid = it->second;
    }
    auto accessory = engine.findAccessoryWithUUID(uuid, home);
    if (!accessory) return fail("Accessory " + orNull(accessoryName) + " not found in home " + orNull(homeName) + ".");

    InstanceIDMap map;
    for (const auto& service : accessory->services()) {
        const auto serviceID = service->announcedInstanceID();
        if (!serviceID) return fail("Instance ID of service " + service->name() + " is nil");
        // The key is the type, not the instance: two services of one type numbered 8 and 12 leave
        // a single entry, 12.
        map[service->serviceType()] = Value(*serviceID);
        for (const auto& characteristic : service->characteristics()) {
            if (!characteristic) continue;
            const auto id = characteristic->announcedInstanceID();
            if (!id) return fail("Instance ID of characteristic " + characteristic->localizedDescription() + " is nil");
            map[characteristic->characteristicType()] = Value(*id);
        }
    }
    return map;
}

std::optional<Response> operateOnAccessory(VTDDomora& engine, const VTDDomora::AccessoryRef& accessory,
                                           std::int64_t operationType, bool expectSuccess, std::string_view tcName) {
    // A missing accessory gives nothing, not a failure, so callers who need a message must check
    // before calling, as writeAccessory does.
    if (!accessory) return std::nullopt;
    // Stays empty for an operation type other than read or write. Each platform-defined
    // characteristic then qualifies, and the type check after the loop over the properties ends
    // the call without acting.
    VTDDomora::PropertySet required;
    if (operationType == kOperationRead) required = {platform::home::DXCharacteristicPropertyReadable};
    if (operationType == kOperationWrite) required = {platform::home::DXCharacteristicPropertyWritable};
    for (const auto& service : accessory->services()) {
        // Passed over before its characteristics are looked at, so the write does not land on the
        // accessory's own information.
        if (service->serviceType() == platform::home::DXServiceTypeAccessoryInformation) continue;
        for (const auto& characteristic : service->characteristics()) {
            if (!characteristic || !VTDDomora::isPlatformDefined(characteristic->characteristicType())) continue;
            bool qualifies = true;
            for (const auto& property : required) qualifies = qualifies && characteristic->hasProperty(property);
            if (!qualifies) continue;
            // Only a write acts on the pick; a read selects it and stops there.
            if (operationType != kOperationWrite) return std::nullopt;
            // A type without a stored description is still verified, with an empty description in
            // its place.
            const auto description = CharacteristicDescriptions::load(characteristic->characteristicType());
            return engine.verifyAttribute(description.value_or(VTDDomora::Description{}), characteristic,
                                          expectSuccess, tcName);
        }
    }
    return std::nullopt;
}

std::optional<Response> writeAccessory(VTDDomora& engine, const OptionalText& accessoryUUID,
                                       const OptionalText& homeUUID, std::string_view tcName, bool expectSuccess) {
    // Unlike the helper in fetchInstanceID, this one also logs the message as a heading.
    auto fail = [&engine](const std::string& message) {
        engine.displayUserLog(message, VTDDomora::kLogHeading);
        return VTDDomora::errorResponseWithMessage(message);
    };
    // The home comes first because the accessory is searched for within it.
    auto home = engine.findHomeWithUUID(homeUUID);
    if (!home) return fail("Unable to find a home with UUID " + orNull(homeUUID));
    auto accessory = engine.findAccessoryWithUUID(accessoryUUID, home);
    if (!accessory) return fail("Unable to find an accessory with UUID " + orNull(accessoryUUID));
    return operateOnAccessory(engine, accessory, kOperationWrite, expectSuccess, tcName);
}

void registerIn(EngineOperations& operations) {
    operations.add(kFetchStateNumberSelector, [](VTDDomora& engine, const EngineOperations::Arguments& arguments) {
        return std::optional<Response>(fetchStateNumber4IPAccessory(engine, optionalText(arguments.at(0))));
    });
    // The positions follow the selector: accessory UUID, home UUID, test name, expected success. A
    // missing test name becomes an empty text, and a flag that is not a boolean counts as false.
    operations.add(kWriteAccessorySelector, [](VTDDomora& engine, const EngineOperations::Arguments& arguments) {
        const auto tcName = optionalText(arguments.at(2)).value_or("");
        return writeAccessory(engine, optionalText(arguments.at(0)), optionalText(arguments.at(1)), tcName,
                              arguments.at(3).boolOr(false));
    });
}

}  // namespace vetrix::IPAccessoryOperations
