#pragma once

#include <string_view>

#include "platform/foundation/Utf8.h"
#include "platform/foundation/Value.h"

namespace platform::defaults {

// Property-list files hold texts as Unicode: a text that is not well-formed UTF-8 would come
// back altered (its faulty bytes replaced), so the stores refuse such texts instead.

using foundation::text::isWellFormedUtf8;

// True when every text in `value` (texts, dictionary keys, and those inside arrays,
// dictionaries and sets, at any depth) is well-formed UTF-8.
bool holdsOnlyWellFormedUtf8(const foundation::Value& value);

}  // namespace platform::defaults
