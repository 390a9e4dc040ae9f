/*
 * Turns a step's stored texts into typed arguments and calls the engine operation registered under
 * the API record's signature string. invokeTest fetches the record and hands it to
 * invokeTestWithAPI, which checks the record, the service and the signature in that order, fills
 * an argument list sized by the operation, clears the service's accessory and device fields and
 * then makes the call. A check that fails returns at once through notInvokedResponse, so a refused
 * step leaves those fields as they were. The code holds no state of its own between calls.
 */
#include "app/run/DMTestInvocation.h"

#include "app/engine/EngineLog.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Logging.h"
#include "framework/store/API.h"
#include "framework/store/APIParameter.h"
#include "framework/store/APIParameterEnum.h"
#include "framework/store/APIParameterEnumValue.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "platform/foundation/Formatters.h"
#include "platform/foundation/Serialization.h"
#include "platform/foundation/Text.h"

namespace vetrix {

using platform::foundation::Array;
using platform::foundation::Value;
using trelmo::Response;

namespace {

// Gives one piece more than there are commas: "a,,b" is cut at positions 1 and 2 into "a", "" and
// "b".
Value splitAtCommas(const std::string& text) {
    Array pieces;
    std::size_t start = 0;
    for (;;) {
        auto comma = text.find(',', start);
        pieces.emplace_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        // After a trailing comma `start` equals the text's length; substr accepts that position
        // and yields the empty last piece instead of throwing.
        start = comma + 1;
    }
    return Value(std::move(pieces));
}

// The platform's JSON reader without options takes an object or an array at the top level only.
Value jsonObject(const std::string& text) {
    auto read = platform::foundation::readJson(text);
    if (!read) return {};
    Value value = std::move(read.value());
    // A bare scalar such as 12 becomes null here, so the caller gets a dictionary, an array or
    // null.
    if (!value.dictionary() && !value.array()) return {};
    return value;
}

// Text that does not read as a number gives a null Value, not zero. It serves both stored
// parameter texts and the texts of enumeration values.
Value localeNumber(const std::string& text) {
    auto number = platform::foundation::readNumber(text, platform::foundation::NumberStyle::Decimal);
    return number ? *number : Value();
}

}  // namespace

Value DMTestInvocation::convertParameterValue(const std::optional<std::string>& text, std::string_view type) {
    // Settled before the missing-text check below, which is why an absent text gives false here
    // and null for the other types.
    if (type == "BOOL") {
        enginelog::general("Boolean parameter found.");
        return Value(text && *text == "YES");
    }
    if (type == "NSNumber") enginelog::general("Number parameter found.");
    if (type == "NSData") enginelog::general("NSData parameter found. Converting value from string to data.");
    if (!text) return {};
    // The placeholder has a meaning for this type alone: an NSArray parameter holding it becomes a
    // list with that text as its single piece.
    if (type == "NSString") return *text == kPlaceholder ? Value() : Value(*text);
    if (type == "NSArray") return splitAtCommas(*text);
    if (type == "NSDictionary") return jsonObject(*text);
    if (type == "NSNumber") return localeNumber(*text);
    if (type == "NSData") {
        auto bytes = platform::foundation::text::base64Decode(*text);
        return bytes ? Value(std::move(*bytes)) : Value();
    }
    enginelog::general("ERROR: Unknown parameter type found: " + std::string(type));
    return Value(*text);
}

std::shared_ptr<trelmo::APIParameterEnum> DMTestInvocation::fetchAPIParameterEnumHavingName(const std::string& name) {
    auto list = trelmo::DataManager::sharedInstance().fetchAPIParameterEnumEntitiesWithName(name);
    // A failed fetch and an empty result look the same to the caller, which then keeps the
    // argument it converted from the stored text.
    if (!list || list->empty()) return nullptr;
    return list->front();
}

// The bytes are copied unchecked, so zero bytes and malformed UTF-8 pass through; missing data
// gives an empty text.
std::string DMTestInvocation::enumerationValueText(const std::optional<platform::foundation::Data>& data) {
    if (!data) return {};
    return std::string(data->begin(), data->end());
}

Response DMTestInvocation::notInvokedResponse(const std::string& value, const std::optional<std::string>& apiName,
                                              const std::string& description) {
    return Response::responseWithResponseErrorDomainWithAPI(Value(value), std::string(trelmo::kResponseTrelmoDomain),
                                                            kNotInvokedCode, apiName, description);
}

std::optional<Response> DMTestInvocation::invokeTest(const HeaderPtr& header,
                                                     const platform::persistence::ObjectID& apiIdentifier,
                                                     const std::shared_ptr<VTDDomora>& service,
                                                     const EngineOperations& operations) {
    auto test = header ? header->test() : nullptr;
    enginelog::general(
        "Running test with API name: " + (test ? test->apiName().value_or("(null)") : std::string("(null)")) + ".");
    // A null record is not handled here: invokeTestWithAPI tests for it first and answers the 103.
    auto api = trelmo::record_values::as<trelmo::API>(trelmo::DataManager::sharedInstance().objectForID(apiIdentifier));
    return invokeTestWithAPI(header, api, service, operations);
}

std::optional<Response> DMTestInvocation::invokeTestWithAPI(const HeaderPtr& header, const ApiPtr& api,
                                                            const std::shared_ptr<VTDDomora>& service,
                                                            const EngineOperations& operations) {
    if (!api) {
        enginelog::general("ERROR: No API record for the step.");
        return notInvokedResponse("No API record for the step.", std::nullopt, kNotImplementedDescription);
    }
    // Read before the remaining checks because their refusals carry the name; the refusal above
    // has no record to take it from.
    const auto apiName = api->name();
    if (!service) {
        enginelog::general("ERROR: Do not have the tech service for tech: " + api->apiClass().value_or("(null)") +
                           "Service");
        return notInvokedResponse("No device target for service.", apiName, kNotImplementedDescription);
    }
    enginelog::general("Calling API.");
    const std::string signature = api->getSignatureString();
    enginelog::general("Creating method signature with string: " + signature);
    // The entry supplies both the argument count that bounds the indexes below and the function
    // called at the end.
    auto entry = operations.lookup(signature);
    if (!entry) {
        enginelog::general("ERROR: Unable to get method signature.");
        return notInvokedResponse(kNoSignatureValue, apiName, kNoSignatureDescription);
    }
    enginelog::general("Using service itself.");

    // Every argument is placed by its parameter's index, checked against the operation's
    // argument count before anything runs.
    EngineOperations::Arguments arguments(entry->argumentCount);
    // Without a header or test the list is empty, so the loop places no argument and the operation
    // still runs, with nulls.
    auto test = header ? header->test() : nullptr;
    const auto stored = test ? test->testAPIParameters() : std::vector<std::shared_ptr<trelmo::TestAPIParameter>>{};
    for (const auto& parameter : api->parameters()) {
        if (!parameter) continue;
        auto type = parameter->type();
        // Skipped before the index is looked at, so an untyped parameter without a usable index
        // does not refuse the step.
        if (!type) continue;  // an untyped parameter gives no argument
        auto index = parameter->index();
        // With an argument count of 2, indexes 0 and 1 are accepted, while -1, 2 and a missing
        // index refuse the whole step. The sign is tested before the cast to unsigned.
        if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= entry->argumentCount) {
            const std::string description = "Parameter " + parameter->name().value_or("(null)") +
                                            " has no place among the operation's " +
                                            std::to_string(entry->argumentCount) + " arguments.";
            enginelog::general("ERROR: " + description);
            return notInvokedResponse("Parameter index out of range.", apiName, description);
        }
        const auto position = static_cast<std::size_t>(*index);
        // The stored entry is found by its place in the list, not by a name, so the order of
        // testAPIParameters has to agree with the parameters' indexes.
        if (position >= stored.size() || !stored[position]) continue;  // no entry: null
        const auto& entryRecord = stored[position];
        const auto text = entryRecord->argumentValue();
        Value argument = convertParameterValue(text, *type);
        // An enumeration replaces the value converted above. If the stored text is "On" and the
        // enumeration's "On" holds the bytes "1", an NSNumber argument becomes 1, where reading
        // "On" itself gave null. Without a matching name, or with another type, the first
        // conversion stands.
        if (auto allowed = entryRecord->allowedValues()) {
            if (auto enumeration = fetchAPIParameterEnumHavingName(*allowed)) {
                for (const auto& value : enumeration->enumvalues()) {
                    if (!value || !text || value->name() != *text) continue;
                    const std::string valueText = enumerationValueText(value->value());
                    if (*type == "NSNumber")
                        argument = localeNumber(valueText);
                    else if (*type == "NSString")
                        argument = Value(valueText);
                    break;
                }
            }
            // The store's identifier-specific conversion applies only to the framework's own
            // bundle; this program's bundle identifier (kApplicationBundleIdentifier) differs.
        }
        // Parameters that share an index write to the same slot, and the later one in the API's
        // list wins.
        arguments[position] = std::move(argument);
    }

    // No accessory of an earlier step reaches this one.
    service->setAccessorySearchName(std::nullopt);
    service->setAccessoryName(std::nullopt);
    service->setDeviceId(std::nullopt);

    // Called directly on the current thread; its answer, or the lack of one, goes back unchanged.
    return entry->operation(*service, arguments);
}

}  // namespace vetrix
