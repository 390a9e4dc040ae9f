#pragma once

#include "platform/foundation/Value.h"

namespace trelmo {

// Deep copies and reversal of lists and dictionaries.
// Values copy deeply by nature, so the fixed and changeable copies are the same kind of copy:
// nothing of the result is shared with the source.
platform::foundation::Array deepCopy(const platform::foundation::Array& list);
platform::foundation::Array mutableDeepCopy(const platform::foundation::Array& list);
platform::foundation::Dictionary deepCopy(const platform::foundation::Dictionary& dictionary);
platform::foundation::Dictionary mutableDeepCopy(const platform::foundation::Dictionary& dictionary);

// A new list with the elements in reverse order.
platform::foundation::Array reversedArray(const platform::foundation::Array& list);
// Reverses the list in place by swapping from both ends inwards.
void reverse(platform::foundation::Array& list);

}  // namespace trelmo
