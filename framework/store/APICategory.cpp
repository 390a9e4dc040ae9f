/*
 * Maps typed accessors onto keys of the generic record. Reads convert with opt and asList, writes
 * with val and asObjects, and nothing is cached here. Each key is repeated as a literal in the
 * accessors of its property, so a renamed key must change in all of them.
 */
#include "framework/store/APICategory.h"

#include "framework/store/RecordValues.h"

#include "framework/store/API.h"
#include "framework/store/Technology.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> APICategory::name() const { return opt<std::string>(ManagedObject::value("name")); }
// An empty optional is handed on through val as well, so clearing the name takes the same path as
// setting it.
void APICategory::setName(std::optional<std::string> v) { ManagedObject::setValue("name", val(v)); }
std::vector<std::shared_ptr<API>> APICategory::apis() const { return asList<API>(ManagedObject::objects("apis")); }
// Replaces the whole list, while the add, remove and insert methods below change one member.
void APICategory::setApis(const std::vector<std::shared_ptr<API>>& members) {
    ManagedObject::setObjects("apis", asObjects(members));
}
void APICategory::addApisObject(const std::shared_ptr<API>& member) { ManagedObject::addObject("apis", member); }
void APICategory::removeApisObject(const std::shared_ptr<API>& member) { ManagedObject::removeObject("apis", member); }
void APICategory::insertObjectInApisAtIndex(const std::shared_ptr<API>& member, std::size_t index) {
    ManagedObject::insertObject("apis", member, index);
}
// Holds a list although its name is singular.
std::vector<std::shared_ptr<Technology>> APICategory::technology() const { return asList<Technology>(ManagedObject::objects("technology")); }
void APICategory::setTechnology(const std::vector<std::shared_ptr<Technology>>& members) {
    ManagedObject::setObjects("technology", asObjects(members));
}
void APICategory::addTechnologyObject(const std::shared_ptr<Technology>& member) { ManagedObject::addObject("technology", member); }
void APICategory::removeTechnologyObject(const std::shared_ptr<Technology>& member) { ManagedObject::removeObject("technology", member); }
void APICategory::insertObjectInTechnologyAtIndex(const std::shared_ptr<Technology>& member, std::size_t index) {
    ManagedObject::insertObject("technology", member, index);
}

}  // namespace trelmo
