#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"

namespace platform::home {

// Calendar date components, each optional, as triggers use them.
struct DateComponents {
    std::optional<std::int64_t> year, month, day, hour, minute, second;
    // As stored in homes.json: a dictionary of the components present, and back.
    foundation::Value toValue() const;
    static DateComponents fromValue(const foundation::Value& v);
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

}  // namespace platform::home
