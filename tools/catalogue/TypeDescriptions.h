#pragma once

#include <map>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace catalogue {

// The description files of the protocol's characteristic and service types, made from the type
// table (resources/types/known-types.json): file name (the upper-case type identifier + ".plist")
// to the file's root dictionary.
//   characteristic: "CharName", "CharUUID", "Readable", "Writable", "Format", "Unit" and, as
//                   decimal texts, "MinValue", "MaxValue", "Step" (those the type declares)
//   service:        {<type>: {"RequiredChars": {type: name}, "OptionalChars": {type: name}}}
// A type named twice, a malformed row or a service naming an unknown characteristic is an error
// that names the row.
[[nodiscard]] platform::foundation::Result<std::map<std::string, platform::foundation::Value>> typeDescriptions(
    const platform::foundation::Value& typeTable);

// A number as decimal text with "." and no exponent, the same in every locale: 0.1 → "0.1",
// 100 → "100", -40 → "-40".
std::string decimalText(const platform::foundation::Value& number);

}  // namespace catalogue
