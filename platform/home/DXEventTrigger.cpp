/*
 * Builds the conditions an event trigger can be given: before or after a significant event, or
 * before or after a time. Each public factory only picks the relation and hands over to one of two
 * local helpers, which fill in the fields for their kind of predicate. Nothing is evaluated here.
 */
#include "platform/home/DXEventTrigger.h"

namespace platform::home {

namespace {
DXTriggerPredicate eventPredicate(DXTriggerPredicate::Relation relation, const std::string& event,
                                  std::optional<DateComponents> offset) {
    // Leaves `components` at its default, so code reading the predicate has to look at `kind`
    // before it picks a field.
    DXTriggerPredicate p;
    p.relation = relation;
    p.kind = DXTriggerPredicate::Kind::SignificantEvent;
    p.significantEvent = event;
    // An absent offset stays absent rather than becoming a zero one.
    p.offset = std::move(offset);
    return p;
}
DXTriggerPredicate timePredicate(DXTriggerPredicate::Relation relation, const DateComponents& c) {
    DXTriggerPredicate p;
    p.relation = relation;
    p.kind = DXTriggerPredicate::Kind::DateComponents;
    p.components = c;
    return p;
}
}  // namespace

DXTriggerPredicate DXEventTrigger::predicateForEvaluatingTriggerOccurringBeforeSignificantEvent(
    const std::string& significantEvent, std::optional<DateComponents> offset) {
    return eventPredicate(DXTriggerPredicate::Relation::Before, significantEvent, std::move(offset));
}

DXTriggerPredicate DXEventTrigger::predicateForEvaluatingTriggerOccurringAfterSignificantEvent(
    const std::string& significantEvent, std::optional<DateComponents> offset) {
    return eventPredicate(DXTriggerPredicate::Relation::After, significantEvent, std::move(offset));
}

DXTriggerPredicate DXEventTrigger::predicateForEvaluatingTriggerOccurringBeforeDateWithComponents(
    const DateComponents& c) {
    return timePredicate(DXTriggerPredicate::Relation::Before, c);
}

DXTriggerPredicate DXEventTrigger::predicateForEvaluatingTriggerOccurringAfterDateWithComponents(
    const DateComponents& c) {
    return timePredicate(DXTriggerPredicate::Relation::After, c);
}

}  // namespace platform::home
