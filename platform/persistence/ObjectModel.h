#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace platform::persistence {

class ManagedObject;
class EntityDescription;

enum class AttributeType { Integer16, Integer32, Integer64, Boolean, Double, Float, Decimal, String, Date, Binary };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    int index = 0;  // position among the entity's attributes
};

// What deleting a record does to the records a relationship holds: Nullify cuts the link;
// Cascade deletes them too.
enum class DeleteRule { Nullify, Cascade };

struct RelationshipDescription {
    std::string name;
    const EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;  // nullptr when the model names none
    bool toMany = false;
    bool ordered = false;  // to-many only
    DeleteRule deleteRule = DeleteRule::Nullify;
    int index = 0;  // position among the entity's relationships
};

// One entity of the model: its attributes and relationships in model order.
class EntityDescription {
public:
    const std::string& name() const { return name_; }
    int index() const { return index_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const AttributeDescription* attributeNamed(std::string_view name) const;
    const RelationshipDescription* relationshipNamed(std::string_view name) const;

private:
    friend class ObjectModel;
    std::string name_;
    int index_ = 0;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
};

// The object model: entities in the order of the model file.
//
// Model file (JSON): {"name", "version", "entities": [{"name", "attributes": [{"name", "type"}],
// "relationships": [{"name", "destination", "inverse", "toMany", "ordered", "deleteRule"}]}]}, the
// delete rule "Nullify" (the default) or "Cascade".  Types are the
// names of AttributeType.  Names are identifiers ([A-Za-z_][A-Za-z0-9_]*); a model that names an
// unknown type, destination or inverse, or whose inverses do not pair up, is refused.
class ObjectModel {
public:
    static foundation::Result<std::shared_ptr<ObjectModel>> fromJson(std::string_view json);
    static foundation::Result<std::shared_ptr<ObjectModel>> load(const std::filesystem::path& file);

    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }
    const EntityDescription* entityNamed(std::string_view name) const;
    const EntityDescription* entityAt(int index) const;
    // A text that changes whenever the stored shape of the model changes (names and types).
    const std::string& versionHash() const { return versionHash_; }

    // Record classes: objects of `entity` are made by `factory` (a subclass of ManagedObject);
    // entities without a factory get plain ManagedObject instances.
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;
    void setClassFactory(const std::string& entity, Factory factory);
    std::shared_ptr<ManagedObject> makeObject(const EntityDescription& entity) const;

private:
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    std::map<std::string, Factory, std::less<>> factories_;
    std::string versionHash_;
};

const char* attributeTypeName(AttributeType type);

}  // namespace platform::persistence
