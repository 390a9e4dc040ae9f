#pragma once

#include <compare>
#include <cstdint>

namespace platform::persistence {

// The stable identity of a record: its entity (index in the model), its primary key in the store
// and the store it lives in.  Given when the record is inserted and kept for its whole life, in
// every context.  A default-made identifier is null.
struct ObjectID {
    int entity = -1;
    std::int64_t pk = 0;
    std::uint64_t store = 0;

    bool isNull() const { return entity < 0; }
    auto operator<=>(const ObjectID&) const = default;
};

}  // namespace platform::persistence
