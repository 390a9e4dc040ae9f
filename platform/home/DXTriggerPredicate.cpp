#include "platform/home/DXTriggerPredicate.h"

#include <cstdio>

namespace platform::home {

DXTriggerPredicate DXTriggerPredicate::andPredicateWithSubpredicates(std::vector<DXTriggerPredicate> subpredicates) {
    DXTriggerPredicate p;
    p.kind = Kind::And;
    p.subpredicates = std::move(subpredicates);
    return p;
}

DXTriggerPredicate DXTriggerPredicate::orPredicateWithSubpredicates(std::vector<DXTriggerPredicate> subpredicates) {
    DXTriggerPredicate p;
    p.kind = Kind::Or;
    p.subpredicates = std::move(subpredicates);
    return p;
}

std::string DXTriggerPredicate::predicateFormat() const {
    if (kind == Kind::And || kind == Kind::Or) {
        std::string text;
        for (const auto& s : subpredicates) {
            if (!text.empty()) text += kind == Kind::And ? " AND " : " OR ";
            // Appended piece by piece: g++ 12 warns (-Wrestrict, falsely) on "(" + temporary.
            text += '(';
            text += s.predicateFormat();
            text += ')';
        }
        return text;
    }
    std::string text = relation == Relation::Before ? "before " : "after ";
    if (kind == Kind::SignificantEvent) {
        text += significantEvent;
        if (offset) {
            char buf[48];
            std::snprintf(buf, sizeof buf, " offset %lld:%02lld", static_cast<long long>(offset->hour.value_or(0)),
                          static_cast<long long>(offset->minute.value_or(0)));
            text += buf;
        }
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(components.hour.value_or(0)),
                      static_cast<long long>(components.minute.value_or(0)));
        text += buf;
    }
    return text;
}

}  // namespace platform::home
