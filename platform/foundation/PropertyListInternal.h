#pragma once

// The binary property-list codec shared by PropertyList.cpp and Archive.cpp.  Not part of the
// layer's public interface.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::foundation::detail {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Seconds since 1970 from property-list seconds since 2001, kept to the microsecond.
double dateFromPropertyListSeconds(double secondsSince2001);

// Encodes a tree of bool, integer, unsigned, double, text, data, date, array and dictionary
// values as "bplist00".  Unsigned integers above the signed range are written as 16-byte
// integers.  Texts that are not valid UTF-8 have the faulty bytes replaced by U+FFFD.
// Any other kind is refused with kErrorUnsupportedValue.  Iterative: any depth is fine.
Result<std::string> encodeBinaryPropertyList(const Value& value);

// The tags of keyed archives (see Archive.h and Archive.cpp).
inline constexpr std::string_view kKindKey = "$kind";
inline constexpr std::string_view kItemsKey = "$items";
inline constexpr std::string_view kTextKey = "$text";
inline constexpr std::string_view kValueKey = "$value";

// Encodes any Value as "bplist00", the kinds property lists lack as tagged dictionaries:
// {"$kind": "null"}, {"$kind": "unsigned", "$value": n} (every unsigned), {"$kind": "url",
// "$text": t}, {"$kind": "set", "$items": [...]}, and a dictionary with a "$kind" key of its own
// as {"$kind": "dict", "$items": {...}}.  The tag texts are shared objects.  Never fails.
std::string encodeArchive(const Value& value);

struct BinaryDecodeBounds {
    std::size_t maxDepth = 512;  // open arrays and dictionaries
    std::size_t maxElements = 1000000;  // values, counting every reference to a shared object
    // The expanded size: the bytes of every data and text (keys included, UTF-16 texts at two
    // bytes a unit) plus the entry count of every container, counting every reference to a
    // shared object.  Without sharing this is at most the encoded size.
    std::size_t maxBytes = 64 * 1024 * 1024;
};

// Decodes "bplist00" bytes.  Every offset, length and reference is checked against the
// buffer; nesting, element counts and the expanded size are bounded before any value is built
// (so reference cycles and shared-object blow-ups are refused too).  Iterative: hostile nesting
// cannot exhaust the stack.
// Failures are kErrorMalformedInput (also for kinds this layer does not read: UIDs, sets, null).
Result<Value> decodeBinaryPropertyList(std::string_view bytes, const BinaryDecodeBounds& bounds);

// True when `bytes` starts with the binary property-list magic.
bool isBinaryPropertyList(std::string_view bytes);

}  // namespace platform::foundation::detail
