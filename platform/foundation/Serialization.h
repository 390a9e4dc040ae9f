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
// arrays and dictionaries; any other kind, a number that is not finite and a text that is not
// valid UTF-8 are errors (kErrorUnsupportedValue).  Malformed input is an error
// (kErrorMalformedInput), never an exception or a crash.  Both directions refuse nesting deeper
// than kMaxJsonDepth levels; whoever reads JSON by other means keeps to the same bound.
inline constexpr std::size_t kMaxJsonDepth = 512;
Result<Value> readJson(std::string_view text);
struct JsonWriteOptions {
    bool pretty = false;  // indent by two spaces
};
Result<std::string> writeJson(const Value& value, JsonWriteOptions options = {});

// Property lists, XML and binary.  Both carry bool, integers, doubles, text, data, dates, arrays
// and dictionaries; the binary form also carries unsigned integers above the signed range and
// texts with NUL characters.  Null, sets and URLs are refused with kErrorUnsupportedValue in
// both forms (keyed archives carry them, see Archive.h).  Dates are kept to the microsecond in
// the binary form and to the second in XML (which also holds only 1933 to 2069).
// readPropertyList recognises either form ("bplist00" starts the binary one); malformed input is
// kErrorMalformedInput, as is nesting deeper than 512 levels or a binary list whose shared
// objects expand to more values than max(1,000,000, its size in bytes) or to more bytes of data
// and text (every reference counted) than max(64 MiB, four times its size).  The XML form must
// be one well-formed element holding one value, with nothing but white space, comments and
// processing instructions around it.
enum class PropertyListFormat { Xml, Binary };
Result<Value> readPropertyList(std::string_view bytes);
Result<std::string> writePropertyList(const Value& value, PropertyListFormat format);

}  // namespace platform::foundation
