#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {
class Test;

// Record of the test store's entity "TestAPIParameter"; accessors read and write the stored values
// (absent values are empty optionals).
class TestAPIParameter : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "TestAPIParameter";
    std::optional<std::string> customInputName() const;
    void setCustomInputName(std::optional<std::string> value);
    std::optional<std::string> allowedValues() const;
    void setAllowedValues(std::optional<std::string> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::optional<std::string> value() const;
    void setValue(std::optional<std::string> value);
    std::shared_ptr<Test> test() const;
    void setTest(const std::shared_ptr<Test>& member);
};

}  // namespace trelmo
