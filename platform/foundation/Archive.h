#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The keyed-archive codec: every archive the system writes or reads (peer messages, archived
// responses, stored objects) is a binary property list of a Value tree.
//
// Kinds that property lists lack travel as tagged dictionaries with one reserved key
// "$kind": null, sets, URLs and unsigned integers (all of them, so that an unsigned stays
// unsigned).  A dictionary of the caller's own that has the key "$kind" is escaped, so every
// Value survives a round trip, kind included; dates are kept to the microsecond, and a text
// that is not valid UTF-8 has its faulty bytes replaced by U+FFFD.

// Archives `value`.  Never fails.
std::string archive(const Value& value);

struct UnarchiveLimits {
    // The kinds the caller accepts anywhere in the tree.  A value of any other kind makes the
    // whole archive fail.
    std::set<Value::Kind> allowedKinds;
    // The encoded size; the decoded value's data and texts, every reference to a shared one
    // counted, may hold at most about four times as much.
    std::size_t maxBytes = 16 * 1024 * 1024;
    std::size_t maxDepth = 64;  // nesting of arrays, dictionaries and sets (at most 1024)
    std::size_t maxElements = 1000000;  // values in the whole tree
    static UnarchiveLimits allKinds();
    // Texts, numbers (and bools), arrays, dictionaries, sets, data, dates and URLs: what the
    // peer link accepts.
    static UnarchiveLimits propertyListKinds();
};

// The value in `bytes`, or nothing when the bytes are malformed, a bound is broken or a kind
// is not allowed.
std::optional<Value> unarchive(std::string_view bytes, const UnarchiveLimits& limits);

}  // namespace platform::foundation
