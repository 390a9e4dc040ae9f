/*
 * Declares typed access to one parameter of an API: descriptive texts, a position, a flag, raw
 * data and a link to the API.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {
// Only shared pointers to it appear here, so the full type is not needed.
class API;

// Record of the test store's entity "APIParameter"; accessors read and write the stored values
// (absent values are empty optionals).
class APIParameter : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    // DataManager registers this class under this name.
    static constexpr const char* kEntityName = "APIParameter";
    std::optional<std::string> defaultValue() const;
    void setDefaultValue(std::optional<std::string> value);
    std::optional<std::string> display() const;
    void setDisplay(std::optional<std::string> value);
    std::optional<std::string> expectedAllowedValues() const;
    void setExpectedAllowedValues(std::optional<std::string> value);
    std::optional<std::string> keyboardType() const;
    void setKeyboardType(std::optional<std::string> value);
    std::optional<std::string> kpiName() const;
    void setKpiName(std::optional<std::string> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::optional<std::string> type() const;
    void setType(std::optional<std::string> value);
    // An integer of its own; this class does not tie it to the parameter's place in the API's
    // list.
    std::optional<std::int64_t> index() const;
    void setIndex(std::optional<std::int64_t> value);
    std::optional<bool> optional() const;
    void setOptional(std::optional<bool> value);
    // Overloads the base's reader by key. Without the using declarations above, this name and
    // setValue would hide the base versions from callers.
    std::optional<platform::foundation::Data> value() const;
    void setValue(std::optional<platform::foundation::Data> value);
    std::shared_ptr<API> api() const;
    void setApi(const std::shared_ptr<API>& member);
};

}  // namespace trelmo
