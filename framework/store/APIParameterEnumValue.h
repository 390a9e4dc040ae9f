#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {
class APIParameterEnum;

// Record of the test store's entity "APIParameterEnumValue"; accessors read and write the stored values
// (absent values are empty optionals).
class APIParameterEnumValue : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "APIParameterEnumValue";
    std::optional<std::string> display() const;
    void setDisplay(std::optional<std::string> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::optional<platform::foundation::Data> value() const;
    void setValue(std::optional<platform::foundation::Data> value);
    std::shared_ptr<APIParameterEnum> associatedEnum() const;
    void setAssociatedEnum(const std::shared_ptr<APIParameterEnum>& member);
};

}  // namespace trelmo
