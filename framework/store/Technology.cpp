/*
 * Exposes a keyed record as typed text properties plus a list of APICategory members. Text goes
 * through opt and val. The list is downcast by asList on reading and upcast by asObjects when
 * replaced, while single members are added or removed directly under the same key.
 */
#include "framework/store/Technology.h"

#include "framework/store/RecordValues.h"

#include "framework/store/APICategory.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> Technology::desc() const { return opt<std::string>(ManagedObject::value("desc")); }
void Technology::setDesc(std::optional<std::string> v) { ManagedObject::setValue("desc", val(v)); }
std::optional<std::string> Technology::icon() const { return opt<std::string>(ManagedObject::value("icon")); }
void Technology::setIcon(std::optional<std::string> v) { ManagedObject::setValue("icon", val(v)); }
std::optional<std::string> Technology::name() const { return opt<std::string>(ManagedObject::value("name")); }
void Technology::setName(std::optional<std::string> v) { ManagedObject::setValue("name", val(v)); }
// Builds a new vector on each call, so changing it leaves the record untouched; the members
// themselves are shared.
std::vector<std::shared_ptr<APICategory>> Technology::apicategories() const { return asList<APICategory>(ManagedObject::objects("apicategories")); }
void Technology::setApicategories(const std::vector<std::shared_ptr<APICategory>>& members) {
    ManagedObject::setObjects("apicategories", asObjects(members));
}
// Takes one member without rebuilding the list; the shared_ptr upcast to ManagedObject is implicit
// and needs APICategory.h.
void Technology::addApicategoriesObject(const std::shared_ptr<APICategory>& member) { ManagedObject::addObject("apicategories", member); }
void Technology::removeApicategoriesObject(const std::shared_ptr<APICategory>& member) { ManagedObject::removeObject("apicategories", member); }

}  // namespace trelmo
