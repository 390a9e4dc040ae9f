/*
 * Converts in both directions between untyped storage and the types the record classes expose. For
 * single values, opt reads and val writes; for links, as and asList downcast on reading, while
 * asObjects upcasts on writing. Failed conversions show up as empty optionals, null pointers or
 * left-out list entries.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

// Conversions between the stored values of records and the typed accessors of the record classes.
namespace trelmo::record_values {

// T must be a complete type here. The result shares ownership with the argument and is null if
// that is null or of another type.
template <typename T>
std::shared_ptr<T> as(const std::shared_ptr<platform::persistence::ManagedObject>& o) {
    return std::dynamic_pointer_cast<T>(o);
}

template <typename T>
std::vector<std::shared_ptr<T>> asList(const std::vector<std::shared_ptr<platform::persistence::ManagedObject>>& list) {
    std::vector<std::shared_ptr<T>> out;
    // Null entries and those of another type are skipped, so positions in the result can differ
    // from those in the input.
    for (auto& o : list)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
}

template <typename T>
std::vector<std::shared_ptr<platform::persistence::ManagedObject>> asObjects(
    const std::vector<std::shared_ptr<T>>& list) {
    // Selects the iterator-range constructor, which upcasts each pointer in order; null entries
    // are kept.
    return {list.begin(), list.end()};
}

// Declared without a definition, so using a type that has no specialisation fails at link time.
template <typename T>
std::optional<T> opt(const platform::foundation::Value& v);

template <>
inline std::optional<std::string> opt(const platform::foundation::Value& v) {
    if (auto t = v.text()) return *t;
    return std::nullopt;
}
template <>
inline std::optional<std::int64_t> opt(const platform::foundation::Value& v) {
    return v.isNull() ? std::nullopt : v.integer();
}
template <>
inline std::optional<bool> opt(const platform::foundation::Value& v) {
    // The test is for presence, so a stored false is returned here and does not fall through to
    // the number. Otherwise a number counts as true unless it is zero: 2 gives true, 0 gives
    // false.
    if (auto b = v.boolean()) return b;
    if (auto n = v.number()) return *n != 0;
    return std::nullopt;
}
template <>
inline std::optional<double> opt(const platform::foundation::Value& v) {
    return v.isNull() ? std::nullopt : v.number();
}
template <>
inline std::optional<platform::foundation::Date> opt(const platform::foundation::Value& v) {
    return v.date();
}
template <>
inline std::optional<platform::foundation::Data> opt(const platform::foundation::Value& v) {
    if (auto d = v.data()) return *d;
    return std::nullopt;
}

template <typename T>
platform::foundation::Value val(const std::optional<T>& v) {
    return v ? platform::foundation::Value(*v) : platform::foundation::Value();
}

}  // namespace trelmo::record_values
