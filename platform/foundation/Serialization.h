#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::foundation {

// JSON.  Objects become dictionaries, arrays arrays, numbers integers (unsigned when above the
// signed range) or doubles, null the null value.  Writing accepts null, bool, numbers, text,
// arrays and dictionaries; any other kind is an error (kErrorUnsupportedValue).  Malformed input
// is an error (kErrorMalformedInput), never an exception or a crash.
Result<Value> readJson(std::string_view text);
struct JsonWriteOptions {
    bool pretty = false;  // indent by two spaces
};
Result<std::string> writeJson(const Value& value, JsonWriteOptions options = {});

// Property lists, XML and binary.  Both carry bool, integers, doubles, text, data, dates, arrays
// and dictionaries; the binary form also carries unsigned integers above the signed range, sets
// and URLs (as they are kept in keyed archives, see Archive.h).  Null, and in XML sets and URLs,
// are refused with kErrorUnsupportedValue.  readPropertyList recognises either form.
enum class PropertyListFormat { Xml, Binary };
Result<Value> readPropertyList(std::string_view bytes);
Result<std::string> writePropertyList(const Value& value, PropertyListFormat format);

}  // namespace platform::foundation
