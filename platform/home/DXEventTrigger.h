/*
 * Holds the events a trigger waits for and the optional predicate that restricts it, and offers
 * factories for such predicates. The factories are static and touch no trigger: a caller builds a
 * predicate first and passes it to the constructor, after which this class only lets it be read.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/home/DXEvent.h"
#include "platform/home/DXTrigger.h"
#include "platform/home/DXTriggerPredicate.h"

namespace platform::home {

// A trigger that fires on events, under an optional condition.
class DXEventTrigger : public DXTrigger {
public:
    DXEventTrigger(std::string uniqueIdentifier, std::string name, std::vector<std::shared_ptr<DXEvent>> events,
                   std::optional<DXTriggerPredicate> predicate)
        : DXTrigger(std::move(uniqueIdentifier), std::move(name)),
          events_(std::move(events)),
          predicate_(std::move(predicate)) {}
    const std::vector<std::shared_ptr<DXEvent>>& events() const { return events_; }
    const std::optional<DXTriggerPredicate>& predicate() const { return predicate_; }

    static DXTriggerPredicate predicateForEvaluatingTriggerOccurringBeforeSignificantEvent(
        const std::string& significantEvent, std::optional<DateComponents> offset);
    static DXTriggerPredicate predicateForEvaluatingTriggerOccurringAfterSignificantEvent(
        const std::string& significantEvent, std::optional<DateComponents> offset);
    static DXTriggerPredicate predicateForEvaluatingTriggerOccurringBeforeDateWithComponents(const DateComponents& c);
    static DXTriggerPredicate predicateForEvaluatingTriggerOccurringAfterDateWithComponents(const DateComponents& c);

private:
    // Held through the polymorphic base, so one list can mix different kinds of event.
    std::vector<std::shared_ptr<DXEvent>> events_;
    // Empty when the trigger was made without a condition.
    std::optional<DXTriggerPredicate> predicate_;
};

}  // namespace platform::home
