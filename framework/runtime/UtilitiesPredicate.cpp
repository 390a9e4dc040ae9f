/*
 * Joins an existing predicate with one parsed from a format and its arguments. The three public
 * wrappers differ only in the gate number they hand to _addPredicateForLogicalGate, which does the
 * blank check, the parsing and the joining.
 */
#include "framework/runtime/UtilitiesPredicate.h"

#include "framework/runtime/UtilitiesString.h"

namespace trelmo {

using platform::persistence::Predicate;

std::optional<Predicate> _addPredicateForLogicalGate(const Predicate& receiver, int gate, std::string_view format,
                                                     std::vector<platform::foundation::Value> arguments) {
    // Comes before the gate is looked at, so a blank format returns the receiver unchanged even
    // for gate 2 or an unknown gate, and the arguments are ignored.
    if (isWhiteSpaceOnly(format)) return receiver;
    auto added = Predicate::parse(format, std::move(arguments));
    if (!added) return std::nullopt;
    switch (gate) {
        case 0:
            // The receiver stays the first operand: "a > 1" with the format "b == 2" gives a > 1
            // AND b == 2.
            return Predicate::andPredicate({receiver, *added});
        case 1:
            return Predicate::orPredicate({receiver, *added});
        case 2:
            return Predicate::notPredicate(*added);
        default:
            // An unknown gate is noticed only here, after the format has parsed.
            return std::nullopt;
    }
}

std::optional<Predicate> andPredicateWithFormat(const Predicate& receiver, std::string_view format,
                                                std::vector<platform::foundation::Value> arguments) {
    return _addPredicateForLogicalGate(receiver, 0, format, std::move(arguments));
}

std::optional<Predicate> orPredicatewithFormat(const Predicate& receiver, std::string_view format,
                                               std::vector<platform::foundation::Value> arguments) {
    return _addPredicateForLogicalGate(receiver, 1, format, std::move(arguments));
}

std::optional<Predicate> notPredicatewithFormat(const Predicate& receiver, std::string_view format,
                                                std::vector<platform::foundation::Value> arguments) {
    return _addPredicateForLogicalGate(receiver, 2, format, std::move(arguments));
}

}  // namespace trelmo
