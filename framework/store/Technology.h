/*
 * Declares a record with optional text properties and a list of linked APICategory records, all
 * held by the ManagedObject base. The list can be replaced as a whole or changed one member at a
 * time, and both routes act on the same stored list.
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
// Only named inside shared_ptr in the signatures below, so the full definition is left to the code
// that converts the members.
class APICategory;

// Record of the test store's entity "Technology"; accessors read and write the stored values
// (absent values are empty optionals).
class Technology : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "Technology";
    std::optional<std::string> desc() const;
    void setDesc(std::optional<std::string> value);
    std::optional<std::string> icon() const;
    void setIcon(std::optional<std::string> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::vector<std::shared_ptr<APICategory>> apicategories() const;
    void setApicategories(const std::vector<std::shared_ptr<APICategory>>& members);
    void addApicategoriesObject(const std::shared_ptr<APICategory>& member);
    void removeApicategoriesObject(const std::shared_ptr<APICategory>& member);
};

}  // namespace trelmo
