/*
 * Adds a schedule to DXTrigger: a fire date, a time zone and an optional recurrence. The three are
 * set in the constructor and have no setters, so they are read without a lock, while the enabled
 * flag and the action sets stay with the base class.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/home/DXTrigger.h"
#include "platform/home/DateComponents.h"

namespace platform::home {

// A trigger that fires at a date, optionally again after every recurrence interval.
class DXTimerTrigger : public DXTrigger {
public:
    DXTimerTrigger(std::string uniqueIdentifier, std::string name, foundation::Date fireDate, std::string timeZone,
                   std::optional<DateComponents> recurrence)
        : DXTrigger(std::move(uniqueIdentifier), std::move(name)),
          fireDate_(fireDate),
          timeZone_(std::move(timeZone)),
          recurrence_(std::move(recurrence)) {}
    foundation::Date fireDate() const { return fireDate_; }
    const std::string& timeZone() const { return timeZone_; }
    const std::optional<DateComponents>& recurrence() const { return recurrence_; }

private:
    foundation::Date fireDate_;
    std::string timeZone_;
    // Empty means that the trigger does not repeat.
    std::optional<DateComponents> recurrence_;
};

}  // namespace platform::home
