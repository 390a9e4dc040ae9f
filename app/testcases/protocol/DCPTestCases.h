#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// The routines the protocol test cases share, over one engine (the shared one unless a caller
// names another): description lookups, read and write verification with their value
// generators, and the blocking prompts.  The engine's read-all check and the functional and
// discovery test cases call them too.  "Nothing" is the null Value throughout.
//
// Threads: everything here runs on the test-run worker.  The read and write verifications block
// it during the engine's reads and writes; the prompts block it until the user answers, and must
// never be called on the main queue (the alert and its buttons need it).
class DCPTestCases {
public:
    using Value = platform::foundation::Value;
    using Response = trelmo::Response;
    using AccessoryRef = VTDDomora::AccessoryRef;
    using ServiceRef = VTDDomora::ServiceRef;
    using CharacteristicRef = VTDDomora::CharacteristicRef;

    explicit DCPTestCases(VTDDomora& engine = VTDDomora::sharedInstance()) : engine_(engine) {}
    VTDDomora& engine() const { return engine_; }

    // --- Description lookups (DCPDescriptions.cpp) -----------------------------------------------
    // Descriptions come from CharacteristicDescriptions, read anew per lookup.  Only a type in the
    // UUID form names a file; any other text (a custom type, a path-like text, ...) has none.
    // Type comparisons are exact and case-sensitive.

    // Kind of a characteristic within a service.
    enum CharacteristicKind : std::int64_t { kRequired = 0, kOptional = 1, kDefined = 2, kCustom = 3 };

    // A description of the type exists (characteristic and service types alike).
    static bool isNorvaleDefined(std::string_view type);
    // The description of the type, or nothing.
    static std::optional<platform::foundation::Dictionary> description(std::string_view type);
    // inSpec: "Readable"/"Writable" of the description (no description or key: false); else the
    // announced property.
    static bool isCharacteristicsReadable(const CharacteristicRef& characteristic, bool inSpec);
    static bool isCharacteristicsWritable(const CharacteristicRef& characteristic, bool inSpec);
    // inSpec: the description's object under `key`, as stored; else from the announced metadata
    // "Format" (its text), "MinValue", "MaxValue", "Step" (decimal text of the number), nothing for
    // any other key.
    static Value fetchValueForCharacteristics(const CharacteristicRef& characteristic, std::string_view key,
                                              bool inSpec);
    static std::int64_t characteristicsTypeBasedOnSpec(std::string_view characteristicType,
                                                       std::string_view serviceType);
    // Passes without value when the service has no description entry; fails (DomoraCert 1) with
    // "<name> is missing required characteristics: <dictionary>." when some are missing.
    static Response serviceHasRequiredCharacteristics(const ServiceRef& service);
    static bool charInService(std::string_view characteristicType, const ServiceRef& service);
    // The first service of exactly that type.
    static ServiceRef fetchServiceFromAccessory(const AccessoryRef& accessory, std::string_view serviceType);
    // The first characteristic of exactly that type.
    static CharacteristicRef fetchCharacteristicsFromService(const ServiceRef& service,
                                                             std::string_view characteristicType);
    // The last Accessory Information service.
    static ServiceRef fetchInformationService(const AccessoryRef& accessory);

    // --- Read and write verification (DCPReadWrite.cpp) ------------------------------------------
    // Reads and judges the read against readability; the value read goes to returnValueFromRead
    // when the characteristic is readable.
    Response verifyRead(const CharacteristicRef& characteristic, bool inSpec, Value& returnValueFromRead,
                        bool expectSuccess, std::string_view tcName);
    // Writes a new value (from the value read before, or a fixed one for a write-only
    // characteristic) and reads it back.
    Response verifyWrite(const CharacteristicRef& characteristic, const Value& valueFromRead, bool inSpec,
                         bool expectSuccess, std::string_view tcName);
    // The value to write after `oldValue` was read; nothing when none can be made.  `withResponse`
    // is never written.
    Value verifyRangeAndGenerateNewValue(const CharacteristicRef& characteristic, const Value& oldValue,
                                         Response* withResponse, bool inSpec);
    // The value to write to a write-only characteristic; nothing when none can be made.
    Value verifyRangeAndGenerateNewValue(const CharacteristicRef& characteristic, Response* withResponse,
                                         bool inSpec);
    // The read-back comparison of the write verification: numbers by numeric value, booleans
    // being the numbers 0 and 1 (1 equals 1.0 and true), texts by content, data by bytes; a text
    // never equals a number ("21" is not 21).
    static bool valuesMatch(const Value& readBack, const Value& written);
    // No console lines.
    static Response verifyReadResultForChar(std::string_view displayName, const Response& readResp, bool isReadable,
                                            const Value& returnValue);

    // --- Prompts (DCPPrompts.cpp) ------------------------------------------------------------------
    // Text of the failing Response of a Yes/No prompt that could not be shown.
    static constexpr const char* kPromptNotShownText = "The user could not be asked: no test screen showed the prompt";

    // Shows `message` with one button "OK" and waits until it is tapped: true.  When no test screen
    // shows the alert, or when called on the main queue (a debug check fails), false at once.
    bool presentPopUPWithOKOnly(const std::string& title, const std::string& message);
    // Asks with "Yes" and "No": Yes passes with successMessage; No fails with failedMessage
    // (DomoraCert 1, "desc" failedMessage).  When the prompt cannot be shown (no test screen, a
    // refused presentation, a call on the main queue): fails at once with kPromptNotShownText.
    Response presentPopUpWithYesAndNo(const std::string& title, const std::string& message,
                                      const std::string& successMessage, const std::string& failedMessage);

private:
    VTDDomora& engine_;
};

}  // namespace vetrix
