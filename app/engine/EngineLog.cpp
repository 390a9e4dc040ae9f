/*
 * Turns values and errors into log text, putting kNull where the value is null or the error
 * absent, so callers need no check first.
 */
#include "app/engine/EngineLog.h"

#include "framework/runtime/Response.h"
#include "platform/foundation/ValueDescription.h"

namespace vetrix::enginelog {

std::string describe(const platform::foundation::Value& value) {
    return value.isNull() ? std::string(kNull) : platform::foundation::describe(value);
}

std::string describe(const std::optional<platform::foundation::Error>& error) {
    return error ? trelmo::Response::describeError(*error) : std::string(kNull);
}

}  // namespace vetrix::enginelog
