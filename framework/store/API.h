#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {
class APICategory;
class APIParameter;

// Record of the test store's entity "API"; accessors read and write the stored values
// (absent values are empty optionals).
class API : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "API";
    std::optional<std::string> apiClass() const;
    void setApiClass(std::optional<std::string> value);
    std::optional<std::string> display() const;
    void setDisplay(std::optional<std::string> value);
    std::optional<std::string> expectedAllowedValues() const;
    void setExpectedAllowedValues(std::optional<std::string> value);
    std::optional<std::string> expectedType() const;
    void setExpectedType(std::optional<std::string> value);
    std::optional<std::string> icon() const;
    void setIcon(std::optional<std::string> value);
    std::optional<std::string> identifier() const;
    void setIdentifier(std::optional<std::string> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::optional<bool> nonInternalAllowed() const;
    void setNonInternalAllowed(std::optional<bool> value);
    std::optional<std::string> usage() const;
    void setUsage(std::optional<std::string> value);
    std::shared_ptr<APICategory> category() const;
    void setCategory(const std::shared_ptr<APICategory>& member);
    std::vector<std::shared_ptr<APIParameter>> parameters() const;
    void setParameters(const std::vector<std::shared_ptr<APIParameter>>& members);
    void addParametersObject(const std::shared_ptr<APIParameter>& member);
    void removeParametersObject(const std::shared_ptr<APIParameter>& member);
    void insertObjectInParametersAtIndex(const std::shared_ptr<APIParameter>& member, std::size_t index);

    // The parameters' names in order, each followed by ":" when the parameter has a type: the
    // selector text of the engine operation that the API names.
    std::string getSignatureString() const;
};

}  // namespace trelmo
