// The keyed-archive codec: a binary property list of the Value tree, with the kinds property
// lists lack carried as tagged dictionaries (written by detail::encodeArchive, iteratively, so a
// value of any depth can be archived):
//
//   null       {"$kind": "null"}
//   unsigned   {"$kind": "unsigned", "$value": <integer>}        every unsigned, so the kind survives
//   URL        {"$kind": "url", "$text": <text>}
//   set        {"$kind": "set", "$items": [<items>]}
//   dictionary with a "$kind" key of its own:
//              {"$kind": "dict", "$items": {<the dictionary>}}
//
// Decoding first decodes the property list with bounds derived from the caller's (the tags add
// at most two levels of nesting and three values per value), then replaces the tags and checks
// kinds, depth and element count exactly, in the Value's own terms.

#include <algorithm>
#include <limits>
#include <string>

#include "platform/foundation/Archive.h"
#include "platform/foundation/PropertyListInternal.h"

namespace platform::foundation {
namespace {

using detail::kItemsKey;
using detail::kKindKey;
using detail::kTextKey;
using detail::kValueKey;

// Whatever the caller allows, nesting beyond this is refused: decoded trees are walked (and
// destroyed) recursively, so their depth must stay well within a thread's stack.
constexpr std::size_t kHardMaxDepth = 1024;

// The entry under `key`, or the null value when there is none.
Value& entry(Dictionary& d, std::string_view key) {
    static thread_local Value missing;
    const auto it = d.find(key);
    if (it != d.end()) return it->second;
    missing = Value();
    return missing;
}

class Untagger {
public:
    explicit Untagger(const UnarchiveLimits& limits)
        : limits_(limits), maxDepth_(std::min(limits.maxDepth, kHardMaxDepth)) {}

    // Replaces the tags in `v` (found inside `depth` containers) and checks the limits.
    bool visit(Value& v, std::size_t depth) {
        if (++elements_ > limits_.maxElements) return false;
        switch (v.kind()) {
            case Value::Kind::Array:
                if (!container(Value::Kind::Array, depth)) return false;
                for (Value& item : *v.array())
                    if (!visit(item, depth + 1)) return false;
                return true;
            case Value::Kind::Dictionary:
                return dictionary(v, depth);
            default:
                return allowed(v.kind());
        }
    }

private:
    bool allowed(Value::Kind kind) const { return limits_.allowedKinds.contains(kind); }
    bool container(Value::Kind kind, std::size_t depth) const { return allowed(kind) && depth + 1 <= maxDepth_; }

    bool dictionary(Value& v, std::size_t depth) {
        Dictionary& d = *v.dictionary();
        const auto kindEntry = d.find(kKindKey);
        if (kindEntry == d.end()) {
            if (!container(Value::Kind::Dictionary, depth)) return false;
            for (auto& [key, item] : d)
                if (!visit(item, depth + 1)) return false;
            return true;
        }
        const std::string* tag = kindEntry->second.text();
        if (!tag) return false;
        if (*tag == "null") {
            if (d.size() != 1 || !allowed(Value::Kind::Null)) return false;
            v = Value();
            return true;
        }
        if (d.size() != 2) return false;
        if (*tag == "unsigned") {
            const Value& number = entry(d, kValueKey);
            const bool integral = number.kind() == Value::Kind::Integer || number.kind() == Value::Kind::Unsigned;
            const auto u = number.unsignedInteger();
            if (!integral || !u || !allowed(Value::Kind::Unsigned)) return false;
            v = Value(*u);
            return true;
        }
        if (*tag == "url") {
            const std::string* text = entry(d, kTextKey).text();
            if (!text || !allowed(Value::Kind::Url)) return false;
            v = Value(Url{*text});
            return true;
        }
        if (*tag == "set") {
            Array* items = entry(d, kItemsKey).array();
            if (!items || !container(Value::Kind::Set, depth)) return false;
            Set s;
            for (Value& item : *items) {
                if (!visit(item, depth + 1)) return false;
                if (!s.insert(std::move(item)).second) return false;  // no set holds an item twice
            }
            v = Value(std::move(s));
            return true;
        }
        if (*tag == "dict") {
            Dictionary* items = entry(d, kItemsKey).dictionary();
            if (!items || !container(Value::Kind::Dictionary, depth)) return false;
            for (auto& [key, item] : *items)
                if (!visit(item, depth + 1)) return false;
            Dictionary escaped = std::move(*items);
            v = Value(std::move(escaped));
            return true;
        }
        return false;
    }

    const UnarchiveLimits& limits_;
    std::size_t maxDepth_;
    std::size_t elements_ = 0;
};

std::size_t saturating(std::size_t n, std::size_t factor, std::size_t add) {
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    if (n > (max - add) / factor) return max;
    return n * factor + add;
}

}  // namespace

std::string archive(const Value& value) { return detail::encodeArchive(value); }

UnarchiveLimits UnarchiveLimits::allKinds() {
    UnarchiveLimits limits;
    limits.allowedKinds = {Value::Kind::Null,   Value::Kind::Bool,  Value::Kind::Integer,    Value::Kind::Unsigned,
                           Value::Kind::Double, Value::Kind::Text,  Value::Kind::Data,       Value::Kind::Date,
                           Value::Kind::Url,    Value::Kind::Array, Value::Kind::Dictionary, Value::Kind::Set};
    return limits;
}

UnarchiveLimits UnarchiveLimits::propertyListKinds() {
    UnarchiveLimits limits = allKinds();
    limits.allowedKinds.erase(Value::Kind::Null);
    return limits;
}

std::optional<Value> unarchive(std::string_view bytes, const UnarchiveLimits& limits) {
    if (bytes.size() > limits.maxBytes || !detail::isBinaryPropertyList(bytes)) return std::nullopt;
    // A tag adds up to two property-list levels (a set: its dictionary, then its item array)
    // and up to three property-list values (dictionary, "$kind" text, payload) per value.
    detail::BinaryDecodeBounds bounds;
    bounds.maxDepth = saturating(std::min(limits.maxDepth, kHardMaxDepth), 2, 2);
    bounds.maxElements = saturating(limits.maxElements, 3, 3);
    // The expanded size is held to the byte limit too, so that shared data or texts cannot turn
    // a small archive into a large value; the shared tag texts of each tagged value may cost up
    // to about four times their encoding.
    bounds.maxBytes = saturating(limits.maxBytes, 4, 0);
    auto decoded = detail::decodeBinaryPropertyList(bytes, bounds);
    if (!decoded) return std::nullopt;
    Value value = std::move(decoded).value();
    if (!Untagger(limits).visit(value, 0)) return std::nullopt;
    return value;
}

}  // namespace platform::foundation
