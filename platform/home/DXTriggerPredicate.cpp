/*
 * Turns trigger conditions into dictionary values and back, and into one line of text. A condition
 * is a tree: And and Or nodes carry only their subpredicates, while leaves carry a relation with
 * either a significant event or a time. toValue, fromValue and predicateFormat each branch on that
 * split first and recurse into the children, so a new kind has to be handled in all three.
 */
#include "platform/home/DXTriggerPredicate.h"

#include <cstdio>

namespace platform::home {
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

Value DateComponents::toValue() const {
    const DateComponents& c = *this;
    Dictionary d;
    // Leaves out components that are not set, so that after reading back an absent hour stays
    // distinct from hour 0. Values are written as they are, with no range check.
    auto put = [&](const char* key, const std::optional<std::int64_t>& v) {
        if (v) d[key] = Value(static_cast<long long>(*v));
    };
    put("year", c.year), put("month", c.month), put("day", c.day);
    put("hour", c.hour), put("minute", c.minute), put("second", c.second);
    return Value(std::move(d));
}

DateComponents DateComponents::fromValue(const Value& v) {
    DateComponents c;
    auto get = [&](const char* key) -> std::optional<std::int64_t> {
        return v.contains(key) ? v[key].integer() : std::nullopt;
    };
    c.year = get("year"), c.month = get("month"), c.day = get("day");
    c.hour = get("hour"), c.minute = get("minute"), c.second = get("second");
    return c;
}

Value DXTriggerPredicate::toValue() const {
    const DXTriggerPredicate& p = *this;
    Dictionary d;
    // A joined node stores its kind and children and returns here; its own relation, event, offset
    // and components are not written and come back as defaults.
    if (p.kind == Kind::And || p.kind == Kind::Or) {
        d["kind"] = Value(p.kind == Kind::And ? "and" : "or");
        Array subs;
        for (const auto& s : p.subpredicates) subs.push_back(s.toValue());
        d["subpredicates"] = Value(std::move(subs));
        return Value(std::move(d));
    }
    d["relation"] = Value(p.relation == Relation::Before ? "before" : "after");
    d["kind"] = Value(p.kind == Kind::SignificantEvent ? "event" : "time");
    d["event"] = Value(p.significantEvent);
    // The key is present only when there is an offset, and fromValue decides by that presence. An
    // offset with no components set is therefore still an offset after a round trip.
    if (p.offset) d["offset"] = p.offset->toValue();
    d["components"] = p.components.toValue();
    return Value(std::move(d));
}

// Tolerates missing or unknown text by falling back: a kind that is not "and", "or" or "time"
// becomes a significant event, and a relation other than "after" becomes Before.
DXTriggerPredicate DXTriggerPredicate::fromValue(const Value& v, int depth) {
    DXTriggerPredicate p;
    std::string kind = v["kind"].textOr("");
    if (kind == "and" || kind == "or") {
        p.kind = kind == "and" ? Kind::And : Kind::Or;
        // The outermost record has depth 0, so children are read for joined nodes at depths 0 to
        // 15. A joined node at depth 16 is kept, but with no subpredicates.
        if (depth < 16) {  // a damaged file cannot nest without end
            // The conditional yields an Array by value, which the loop keeps alive while it runs.
            // A "subpredicates" entry that is not an array gives no children.
            for (const auto& s : v["subpredicates"].array() ? *v["subpredicates"].array() : Array{})
                p.subpredicates.push_back(fromValue(s, depth + 1));
        }
        return p;
    }
    p.relation = v["relation"].textOr("") == "after" ? Relation::After : Relation::Before;
    p.kind = v["kind"].textOr("") == "time" ? Kind::DateComponents : Kind::SignificantEvent;
    p.significantEvent = v["event"].textOr("");
    if (v.contains("offset")) p.offset = DateComponents::fromValue(v["offset"]);
    p.components = DateComponents::fromValue(v["components"]);
    return p;
}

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

// Each child is put in parentheses, so nesting stays unambiguous: an Or of an And and a time reads
// "((after sunset) AND (before 23:00)) OR (before 07:30)". A joined node without children gives an
// empty string.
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
            // A missing hour or minute prints as 0: an offset with only minute 30 gives "sunset
            // offset 0:30", and hour 1 with minute 5 gives "offset 1:05". Other components are not
            // shown.
            std::snprintf(buf, sizeof buf, " offset %lld:%02lld", static_cast<long long>(offset->hour.value_or(0)),
                          static_cast<long long>(offset->minute.value_or(0)));
            text += buf;
        }
    } else {
        char buf[32];
        // Shows hour and minute alone, padded to two digits, so hour 7 and minute 5 give "07:05".
        // A date or seconds in the components leave no trace in the text.
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(components.hour.value_or(0)),
                      static_cast<long long>(components.minute.value_or(0)));
        text += buf;
    }
    return text;
}

}  // namespace platform::home
