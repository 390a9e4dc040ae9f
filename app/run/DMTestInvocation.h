#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/EngineOperations.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"
#include "platform/persistence/ObjectID.h"

namespace trelmo {
class API;
class APIParameterEnum;
class TestHeader;
}  // namespace trelmo

namespace vetrix {

class VTDDomora;

// Calls the engine operation that a step's API record names, with the step's stored parameters
// converted by their declared types.  The operation is found in EngineOperations by the exact
// selector text of the record (API getSignatureString); nothing else can be called.
//
// A step whose operation does not run never passes: every such path answers a failed Response of
// code 103 in kResponseTrelmoDomain, with "api" the API record's name and "desc" saying why.  An
// operation that runs and answers nothing hands nothing back (the step then counts as passed).
class DMTestInvocation {
public:
    using Value = platform::foundation::Value;
    using HeaderPtr = std::shared_ptr<trelmo::TestHeader>;
    using ApiPtr = std::shared_ptr<trelmo::API>;

    static constexpr std::int64_t kNotInvokedCode = 103;
    // The text of a parameter or expected value that the user has not set.
    static constexpr const char* kPlaceholder = "argument-is-nil";
    // Descriptions of the 103 answers.
    static constexpr const char* kNotImplementedDescription = "API is not implemented.";
    static constexpr const char* kNoSignatureValue = "Unable to get method signature..";
    static constexpr const char* kNoSignatureDescription = "Cannot get method signature.";

    // The argument a stored text gives for a declared type:
    //   "BOOL"          true exactly for "YES" (a boolean, which compares as the number 1);
    //                   false for any other text and for no text
    //   "NSString"      the text; the placeholder gives null
    //   "NSArray"       the texts between the ","s, untrimmed, empty pieces kept ("" gives [""])
    //   "NSDictionary"  the object or array the text holds as JSON; null when it holds none
    //   "NSNumber"      the number the whole text writes in the current locale; null otherwise
    //   "NSData"        the bytes of the text as base64; null when it is not base64
    //   any other type  the text (logged as an unknown type)
    // No text gives null, except for "BOOL".
    static Value convertParameterValue(const std::optional<std::string>& text, std::string_view type);

    // The first value enumeration of that name (by name, then in the order stored), or nothing.
    // The test store's own lookup of the same name takes the last one; both are kept.
    static std::shared_ptr<trelmo::APIParameterEnum> fetchAPIParameterEnumHavingName(const std::string& name);

    // The UTF-8 text of an enumeration value's data.
    static std::string enumerationValueText(const std::optional<platform::foundation::Data>& data);

    // Performs one iteration of the step: finds the API record by its object identifier in the
    // calling thread's context, converts the step's parameters (placed by each API parameter's
    // `index`), clears the engine's accessorySearchName, accessoryName and deviceId, and calls
    // the operation on `service`.  The answer is the operation's, or a 103 Response when no
    // operation ran:
    //   no API record, no service              "API is not implemented."
    //   selector not in `operations`           value "Unable to get method signature..",
    //                                          description "Cannot get method signature."
    //   a typed parameter without an `index`,  "Parameter <name> has no place among the
    //   or one at or beyond the operation's     operation's <n> arguments."
    //   argument count
    // A step with no parameter entry at an `index` passes null there.
    static std::optional<trelmo::Response> invokeTest(const HeaderPtr& header,
                                                      const platform::persistence::ObjectID& apiIdentifier,
                                                      const std::shared_ptr<VTDDomora>& service,
                                                      const EngineOperations& operations = EngineOperations::shared());
    // The same with the API record already at hand.
    static std::optional<trelmo::Response> invokeTestWithAPI(const HeaderPtr& header, const ApiPtr& api,
                                                             const std::shared_ptr<VTDDomora>& service,
                                                             const EngineOperations& operations =
                                                                 EngineOperations::shared());

    // The 103 Response of a step whose operation did not run.
    static trelmo::Response notInvokedResponse(const std::string& value, const std::optional<std::string>& apiName,
                                               const std::string& description);
};

}  // namespace vetrix
