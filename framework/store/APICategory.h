/*
 * Declares typed access to a category's name and its two ordered lists, of APIs and of
 * technologies, over the generic record it derives from.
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
// Forward declarations are enough for the shared pointers here and keep the headers from including
// each other; code that uses a member's own methods must include its header.
class API;
class Technology;

// Record of the test store's entity "APICategory"; accessors read and write the stored values
// (absent values are empty optionals).
class APICategory : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    // DataManager registers this class under this name, so the text must equal the entity's name
    // in the model.
    static constexpr const char* kEntityName = "APICategory";
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::vector<std::shared_ptr<API>> apis() const;
    void setApis(const std::vector<std::shared_ptr<API>>& members);
    void addApisObject(const std::shared_ptr<API>& member);
    void removeApisObject(const std::shared_ptr<API>& member);
    void insertObjectInApisAtIndex(const std::shared_ptr<API>& member, std::size_t index);
    std::vector<std::shared_ptr<Technology>> technology() const;
    void setTechnology(const std::vector<std::shared_ptr<Technology>>& members);
    void addTechnologyObject(const std::shared_ptr<Technology>& member);
    void removeTechnologyObject(const std::shared_ptr<Technology>& member);
    void insertObjectInTechnologyAtIndex(const std::shared_ptr<Technology>& member, std::size_t index);
};

}  // namespace trelmo
