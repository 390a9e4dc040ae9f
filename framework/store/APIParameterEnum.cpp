/*
 * Maps typed accessors onto the stored name and the ordered list of values of an enumeration,
 * using the ManagedObject base as the only storage.
 */
#include "framework/store/APIParameterEnum.h"

#include "framework/store/RecordValues.h"

#include "framework/store/APIParameterEnumValue.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> APIParameterEnum::name() const { return opt<std::string>(ManagedObject::value("name")); }
void APIParameterEnum::setName(std::optional<std::string> v) { ManagedObject::setValue("name", val(v)); }
// Builds a new vector at each call, so changing the returned list does not change the record; use
// the methods below for that.
std::vector<std::shared_ptr<APIParameterEnumValue>> APIParameterEnum::enumvalues() const { return asList<APIParameterEnumValue>(ManagedObject::objects("enumvalues")); }
void APIParameterEnum::setEnumvalues(const std::vector<std::shared_ptr<APIParameterEnumValue>>& members) {
    ManagedObject::setObjects("enumvalues", asObjects(members));
}
void APIParameterEnum::addEnumvaluesObject(const std::shared_ptr<APIParameterEnumValue>& member) { ManagedObject::addObject("enumvalues", member); }
void APIParameterEnum::removeEnumvaluesObject(const std::shared_ptr<APIParameterEnumValue>& member) { ManagedObject::removeObject("enumvalues", member); }
// Unlike the add method, lets the caller choose the member's place in the order.
void APIParameterEnum::insertObjectInEnumvaluesAtIndex(const std::shared_ptr<APIParameterEnumValue>& member, std::size_t index) {
    ManagedObject::insertObject("enumvalues", member, index);
}

}  // namespace trelmo
