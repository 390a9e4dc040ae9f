/*
 * Copies and reverses lists and dictionaries by building new values; only reverse changes its
 * argument.
 */
#include "framework/runtime/UtilitiesCollections.h"

#include <utility>

namespace trelmo {

using platform::foundation::Array;
using platform::foundation::Dictionary;

Array deepCopy(const Array& list) { return Array(list); }
Array mutableDeepCopy(const Array& list) { return Array(list); }
Dictionary deepCopy(const Dictionary& dictionary) { return Dictionary(dictionary); }
Dictionary mutableDeepCopy(const Dictionary& dictionary) { return Dictionary(dictionary); }

Array reversedArray(const Array& list) { return Array(list.rbegin(), list.rend()); }

void reverse(Array& list) {
    // The index is unsigned, so for an empty list size() - 1 would wrap to a huge position.
    if (list.size() < 2) return;
    // Five elements: 0 and 4 swap, then 1 and 3; element 2 stays.
    for (std::size_t i = 0, j = list.size() - 1; i < j; ++i, --j) std::swap(list[i], list[j]);
}

}  // namespace trelmo
