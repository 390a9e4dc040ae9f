#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ObjectID.h"
#include "platform/persistence/ObjectModel.h"
#include "platform/persistence/StoredRow.h"

namespace platform::persistence {

class ManagedObjectContext;

// A record of one entity, registered in one context.  Values are read and written by attribute
// and relationship name; setting one end of a relationship keeps its inverse in step.  A record
// fetched or looked up by identifier may be a fault: its values are read from the store when
// first asked for.  Use a record on its context's queue only.
//
// Record classes of an application derive from this class and register a factory with the model
// (ObjectModel::setClassFactory); their accessors call the generic ones.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject() = default;
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    const ObjectID& objectID() const { return id_; }
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const { return context_.lock(); }

    bool isFault() const;
    bool isInserted() const;
    bool isUpdated() const;
    bool isDeleted() const;
    bool hasChanges() const { return isInserted() || isUpdated() || isDeleted(); }

    // Attributes.  An unknown name or a value of the wrong kind is a programming error: it is
    // asserted in debug builds and changes nothing; value() answers null for it.
    foundation::Value value(std::string_view attribute) const;
    bool setValue(std::string_view attribute, foundation::Value value);
    // Counts `attribute` as changed while its value stays: the record is then updated in its
    // context, reported to the context's observers and written by the next save.
    void touchValue(std::string_view attribute);
    // Whether setValue() takes `value` for `attribute` (for data from outside the program).
    static bool acceptsValue(const AttributeDescription& attribute, const foundation::Value& value);

    // To-one relationships.
    std::shared_ptr<ManagedObject> object(std::string_view relationship) const;
    void setObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& object);
    // To-many relationships (ordered ones keep their order; unordered ones keep insertion order).
    std::vector<std::shared_ptr<ManagedObject>> objects(std::string_view relationship) const;
    void setObjects(std::string_view relationship, const std::vector<std::shared_ptr<ManagedObject>>& objects);
    void addObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& object);
    // Inserts at `index` (clamped to the end); an object already in the list moves there.
    void insertObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& object, std::size_t index);
    void removeObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& object);

    // "<Entity: uri>": which record this is, without its values (safe to log).
    std::string identity() const;
    // identity() with the values when loaded.
    std::string description() const;

private:
    friend class ManagedObjectContext;
    std::weak_ptr<ManagedObjectContext> context_;
    const EntityDescription* entity_ = nullptr;
    ObjectID id_;

    // State below is guarded by the context's lock.
    bool loaded_ = false;  // attributes and to-one relationships
    bool missing_ = false;  // the store has no such record (deleted elsewhere)
    bool new_ = false;  // inserted and not yet saved (in the context's inserted set)
    StoredRow row_;  // values (to-one: at most one member), version and what changed
};

}  // namespace platform::persistence
