#pragma once

#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::defaults {

// Property-list files hold texts as Unicode: a text that is not well-formed UTF-8 would come
// back altered (its faulty bytes replaced), so the stores refuse such texts instead.

// True when `text` is well-formed UTF-8: shortest forms only, no surrogates, nothing beyond
// U+10FFFF.
bool isWellFormedUtf8(std::string_view text);

// True when every text in `value` (texts, dictionary keys, and those inside arrays,
// dictionaries and sets, at any depth) is well-formed UTF-8.
bool holdsOnlyWellFormedUtf8(const foundation::Value& value);

}  // namespace platform::defaults
