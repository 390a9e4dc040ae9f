#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/Predicate.h"

namespace trelmo {

// Compound predicates.  A format that is empty or only white space gives the
// receiver itself; otherwise the new predicate is made from the format and its arguments.
// A format that does not parse gives nothing.

// receiver AND the new predicate.
std::optional<platform::persistence::Predicate> andPredicateWithFormat(
    const platform::persistence::Predicate& receiver, std::string_view format,
    std::vector<platform::foundation::Value> arguments = {});
// receiver OR the new predicate.
std::optional<platform::persistence::Predicate> orPredicatewithFormat(
    const platform::persistence::Predicate& receiver, std::string_view format,
    std::vector<platform::foundation::Value> arguments = {});
// NOT the new predicate; the receiver takes no part.
std::optional<platform::persistence::Predicate> notPredicatewithFormat(
    const platform::persistence::Predicate& receiver, std::string_view format,
    std::vector<platform::foundation::Value> arguments = {});

// Gate 0 and, 1 or, 2 not; any other gate gives nothing.
std::optional<platform::persistence::Predicate> _addPredicateForLogicalGate(
    const platform::persistence::Predicate& receiver, int gate, std::string_view format,
    std::vector<platform::foundation::Value> arguments);

}  // namespace trelmo
