#include "platform/home/DXTriggerPredicate.h"

#include <cstdio>

namespace platform::home {

std::string DXTriggerPredicate::predicateFormat() const {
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
