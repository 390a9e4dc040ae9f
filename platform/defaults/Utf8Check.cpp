/*
 * Walks the value tree with an explicit stack instead of recursion, so deep nesting costs heap
 * memory and not call stack, and stops at the first faulty text.
 */
#include "platform/defaults/Utf8Check.h"

#include <vector>

namespace platform::defaults {

using foundation::Value;


bool holdsOnlyWellFormedUtf8(const Value& value) {
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* v = pending.back();
        pending.pop_back();
        if (const auto* text = v->text()) {
            if (!isWellFormedUtf8(*text)) return false;
        } else if (const auto* array = v->array()) {
            for (const auto& item : *array) pending.push_back(&item);
        } else if (const auto* set = v->set()) {
            for (const auto& item : *set) pending.push_back(&item);
        } else if (const auto* dictionary = v->dictionary()) {
            // A key is checked at once, its item only queued; kinds that match no branch hold no
            // text and pass.
            for (const auto& [key, item] : *dictionary) {
                if (!isWellFormedUtf8(key)) return false;
                pending.push_back(&item);
            }
        }
    }
    return true;
}

}  // namespace platform::defaults
