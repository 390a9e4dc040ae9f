#pragma once

#include <cstdint>
#include <optional>

namespace platform::home {

// Calendar date components, each optional, as triggers use them.
struct DateComponents {
    std::optional<std::int64_t> year, month, day, hour, minute, second;
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

}  // namespace platform::home
