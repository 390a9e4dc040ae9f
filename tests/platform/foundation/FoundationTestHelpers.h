#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace foundationtest {

using platform::foundation::Value;

// Equality of Values ignores the number kind (1 == 1u == 1.0); a codec must keep it.
inline bool sameKinds(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    if (const auto* x = a.array()) {
        for (std::size_t i = 0; i < x->size(); ++i)
            if (!sameKinds((*x)[i], (*b.array())[i])) return false;
    } else if (const auto* x = a.dictionary()) {
        for (const auto& [key, item] : *x)
            if (!b.contains(key) || !sameKinds(item, b[key])) return false;
    } else if (const auto* x = a.set()) {
        auto it = b.set()->begin();
        for (const Value& item : *x)
            if (!sameKinds(item, *it++)) return false;
    }
    return true;
}

inline std::string bigEndian(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// A binary property list from raw objects: header, objects, offset table (8-byte offsets) and
// trailer with references of `refSize` bytes.
inline std::string binaryPlist(const std::vector<std::string>& objects, int refSize, std::uint64_t top = 0) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const std::uint64_t table = out.size();
    for (auto o : offsets) out += bigEndian(o, 8);
    out += std::string(6, '\0');
    out.push_back(8);
    out.push_back(static_cast<char>(refSize));
    out += bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
    return out;
}

}  // namespace foundationtest
