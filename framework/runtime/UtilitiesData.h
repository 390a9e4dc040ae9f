#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace trelmo {

// Conversion of data by type name.  "NSNumber": the data as a keyed archive of one number, as its
// "%@" text ("(null)" when it does not decode to a number); "NSString": the data as UTF-8 text
// (nothing when it is not UTF-8); "NSDictionary": "Tap To Configure"; any other type name:
// "Type Not Supported".
std::optional<std::string> convertToStringForDataType(const platform::foundation::Data& data,
                                                      std::string_view typeName);

}  // namespace trelmo
