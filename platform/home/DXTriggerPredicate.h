#pragma once

#include <optional>
#include <string>

#include "platform/home/DateComponents.h"

namespace platform::home {

// The condition of an event trigger: before or after a significant event (with an offset) or a
// time of day.
struct DXTriggerPredicate {
    enum class Relation { Before, After };
    enum class Kind { SignificantEvent, DateComponents };
    Relation relation = Relation::Before;
    Kind kind = Kind::SignificantEvent;
    std::string significantEvent;  // DXSignificantEventSunrise or DXSignificantEventSunset
    std::optional<DateComponents> offset;
    DateComponents components;

    // Text form, e.g. "before sunset" or "after 07:30".
    std::string predicateFormat() const;
    friend bool operator==(const DXTriggerPredicate&, const DXTriggerPredicate&) = default;
};

}  // namespace platform::home
