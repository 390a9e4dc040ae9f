#include "framework/runtime/UtilitiesPredicate.h"

#include <algorithm>

namespace trelmo {

using platform::persistence::Predicate;

namespace {

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; });
}

}  // namespace

std::optional<Predicate> _addPredicateForLogicalGate(const Predicate& receiver, int gate, std::string_view format,
                                                     std::vector<platform::foundation::Value> arguments) {
    if (isBlank(format)) return receiver;
    auto added = Predicate::parse(format, std::move(arguments));
    if (!added) return std::nullopt;
    switch (gate) {
        case 0: return Predicate::andPredicate({receiver, *added});
        case 1: return Predicate::orPredicate({receiver, *added});
        case 2: return Predicate::notPredicate(*added);
        default: return std::nullopt;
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
