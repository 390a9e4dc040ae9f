#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {
class APIParameterEnumValue;

// Record of the test store's entity "APIParameterEnum"; accessors read and write the stored values
// (absent values are empty optionals).
class APIParameterEnum : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "APIParameterEnum";
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::vector<std::shared_ptr<APIParameterEnumValue>> enumvalues() const;
    void setEnumvalues(const std::vector<std::shared_ptr<APIParameterEnumValue>>& members);
    void addEnumvaluesObject(const std::shared_ptr<APIParameterEnumValue>& member);
    void removeEnumvaluesObject(const std::shared_ptr<APIParameterEnumValue>& member);
    void insertObjectInEnumvaluesAtIndex(const std::shared_ptr<APIParameterEnumValue>& member, std::size_t index);
};

}  // namespace trelmo
