#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/runtime/Logging.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace vetrix::enginelog {

// The engine's own diagnostic lines: the system log only, debug type, the variant's GENERAL handle.
inline void general(std::string_view message) {
    trelmo::logToFacilityZOV("GENERAL", platform::oslog::LogType::Debug, message);
}

// The expected outcomes a checkpoint names.
inline constexpr const char* kSuccess = "SUCCESS";
inline constexpr const char* kFailure = "FAILURE";

// The "%@" form of an absent object.
inline constexpr const char* kNull = "(null)";

inline std::string textOrNull(const std::optional<std::string>& text) { return text ? *text : std::string(kNull); }

// The "%@" form of a value: its description, "(null)" for null.
std::string describe(const platform::foundation::Value& value);
// The "%@" form of an error: "Error Domain=<domain> Code=<code> ..." or "(null)".
std::string describe(const std::optional<platform::foundation::Error>& error);

}  // namespace vetrix::enginelog
