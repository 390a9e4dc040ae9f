#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/home/DateComponents.h"

namespace platform::home {

// The condition of an event trigger: before or after a significant event (with an offset) or a
// time of day, or all or any of several such conditions.
struct DXTriggerPredicate {
    enum class Relation { Before, After };
    enum class Kind { SignificantEvent, DateComponents, And, Or };
    Relation relation = Relation::Before;
    Kind kind = Kind::SignificantEvent;
    std::string significantEvent;  // DXSignificantEventSunrise or DXSignificantEventSunset
    std::optional<DateComponents> offset;
    DateComponents components;
    std::vector<DXTriggerPredicate> subpredicates;  // And, Or

    // The conditions joined: all of them must hold, or any one.
    static DXTriggerPredicate andPredicateWithSubpredicates(std::vector<DXTriggerPredicate> subpredicates);
    static DXTriggerPredicate orPredicateWithSubpredicates(std::vector<DXTriggerPredicate> subpredicates);

    // Text form, e.g. "before sunset", "after 07:30" or "(after sunset) AND (before 23:00)".
    std::string predicateFormat() const;
    // As stored in homes.json, and back; a damaged record nests at most 16 joined levels.
    foundation::Value toValue() const;
    static DXTriggerPredicate fromValue(const foundation::Value& v, int depth = 0);

    friend bool operator==(const DXTriggerPredicate&, const DXTriggerPredicate&) = default;
};

}  // namespace platform::home
