#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/EngineOperations.h"
#include "app/engine/VTDDomora.h"
#include "framework/runtime/Response.h"
#include "platform/foundation/Value.h"

namespace vetrix {

// Operations on a paired IP accessory that several test cases share.  Each runs on its caller's
// thread and blocks it on the browser or the framework.
namespace IPAccessoryOperations {

using OptionalText = std::optional<std::string>;
// Type text -> instance number (a number object), one entry per service and characteristic type.
using InstanceIDMap = platform::foundation::Dictionary;

// fetchStateNumber4IPAccessory: the global state number ("s#") of the service record of the
// accessory the engine's accessoryName names, into the engine's stateNumber (-1 when the scan
// stored none).  The scan's failure as it came; else a pass without value.  `accessoryName` is
// not looked at.
trelmo::Response fetchStateNumber4IPAccessory(VTDDomora& engine, const OptionalText& accessoryName);

// _fetchInstanceID:accessoryName:response: the instance numbers of every service and
// characteristic of the accessory paired under `accessoryName` in the home named `homeName`, in
// accessory order, a later occurrence of a type replacing an earlier one.  Nothing on failure,
// with the failure in `*response` (left alone on success).  Logs nothing of its own.
std::optional<InstanceIDMap> fetchInstanceID(VTDDomora& engine, const OptionalText& homeName,
                                             const OptionalText& accessoryName, trelmo::Response* response);

// operateOnAccessory:operationType:expectSuccess:tcName: the first platform-defined
// characteristic outside the Information service that has the operation's property (0 readable,
// 1 writable, other: none).  Type 1 verifies it through its description (read, range, new value,
// write, read back) and answers that; every other type answers nothing, as does an accessory
// with no such characteristic.
inline constexpr std::int64_t kOperationRead = 0;
inline constexpr std::int64_t kOperationWrite = 1;
std::optional<trelmo::Response> operateOnAccessory(VTDDomora& engine, const VTDDomora::AccessoryRef& accessory,
                                                   std::int64_t operationType, bool expectSuccess,
                                                   std::string_view tcName);

// writeAccessory:inHome:tcName:expectSuccess: the write of operateOnAccessory on the accessory and
// home given by their identifier texts, as the second controller runs it for a peer's request.
std::optional<trelmo::Response> writeAccessory(VTDDomora& engine, const OptionalText& accessoryUUID,
                                               const OptionalText& homeUUID, std::string_view tcName,
                                               bool expectSuccess);

// The selectors the operations are entered under (the second controller's responder calls the
// write by its selector, so the run module never links this one).
inline constexpr const char* kWriteAccessorySelector = "writeAccessory:inHome:tcName:expectSuccess:";
inline constexpr const char* kFetchStateNumberSelector = "fetchStateNumber4IPAccessory:";
void registerIn(EngineOperations& operations);

}  // namespace IPAccessoryOperations
}  // namespace vetrix
