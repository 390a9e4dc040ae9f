#pragma once

// Small routines shared by the TestUtilities sources: reading numbers from texts the way the
// stored records need, archives of stored values, typed fetches and the store's log lines.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace trelmo {

class API;

namespace test_utilities {

// A test's result status before any run has scheduled it.
inline constexpr std::int64_t kStatusNotScheduled = 2;

// The leading integer of a text: white space skipped, an optional sign, then digits; 0 when
// there are none.  Beyond the 64-bit range the nearest end of it.
std::int64_t leadingInteger(std::string_view text);
// The same within the 32-bit range.
std::int32_t leadingInt32(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool isUtf8(std::string_view bytes);

// The keyed archive of one value, as stored in a record.
platform::foundation::Data archiveValue(const platform::foundation::Value& value);
// A stored archive decoded, allowing only texts and numbers (booleans included); nothing when it
// is no such archive.
std::optional<platform::foundation::Value> unarchiveScalar(const platform::foundation::Data& data);

// Numbers (booleans counted as 0 and 1) that are equal.
bool numbersEqual(const platform::foundation::Value& a, const platform::foundation::Value& b);
bool isNumberOrBool(const platform::foundation::Value& value);

// The last API (sorted by name) with that identifier in the store's current context, or nothing.
std::shared_ptr<API> lastAPIWithIdentifier(const std::string& identifier);

// A line of the store's console log.
void logLine(std::string_view line);

}  // namespace test_utilities
}  // namespace trelmo
