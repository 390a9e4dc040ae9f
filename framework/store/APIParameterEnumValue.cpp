/*
 * Maps typed accessors onto one value of an enumeration: its texts, its raw data and the link to
 * the enumeration it belongs to.
 */
#include "framework/store/APIParameterEnumValue.h"

#include "framework/store/RecordValues.h"

#include "framework/store/APIParameterEnum.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> APIParameterEnumValue::display() const { return opt<std::string>(ManagedObject::value("display")); }
void APIParameterEnumValue::setDisplay(std::optional<std::string> v) { ManagedObject::setValue("display", val(v)); }
std::optional<std::string> APIParameterEnumValue::name() const { return opt<std::string>(ManagedObject::value("name")); }
void APIParameterEnumValue::setName(std::optional<std::string> v) { ManagedObject::setValue("name", val(v)); }
// Returns the raw bytes without interpreting them. The qualified base call is the generic reader
// by key, not this method.
std::optional<platform::foundation::Data> APIParameterEnumValue::value() const { return opt<platform::foundation::Data>(ManagedObject::value("value")); }
void APIParameterEnumValue::setValue(std::optional<platform::foundation::Data> v) { ManagedObject::setValue("value", val(v)); }
std::shared_ptr<APIParameterEnum> APIParameterEnumValue::associatedEnum() const { return as<APIParameterEnum>(ManagedObject::object("associatedEnum")); }
// Writes this side of the link only as far as this code is concerned; the base is given the member
// unchanged.
void APIParameterEnumValue::setAssociatedEnum(const std::shared_ptr<APIParameterEnum>& member) { ManagedObject::setObject("associatedEnum", member); }

}  // namespace trelmo
