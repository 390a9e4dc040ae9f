/*
 * Maps typed accessors onto the keys of a parameter's generic record, converting with opt and val
 * for attributes and with as for the link to its API. Reads and writes go straight to the
 * ManagedObject base, and an empty optional stands for an absent value.
 */
#include "framework/store/APIParameter.h"

#include "framework/store/RecordValues.h"

#include "framework/store/API.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> APIParameter::defaultValue() const { return opt<std::string>(ManagedObject::value("defaultValue")); }
void APIParameter::setDefaultValue(std::optional<std::string> v) { ManagedObject::setValue("defaultValue", val(v)); }
std::optional<std::string> APIParameter::display() const { return opt<std::string>(ManagedObject::value("display")); }
void APIParameter::setDisplay(std::optional<std::string> v) { ManagedObject::setValue("display", val(v)); }
std::optional<std::string> APIParameter::expectedAllowedValues() const { return opt<std::string>(ManagedObject::value("expectedAllowedValues")); }
void APIParameter::setExpectedAllowedValues(std::optional<std::string> v) { ManagedObject::setValue("expectedAllowedValues", val(v)); }
std::optional<std::string> APIParameter::keyboardType() const { return opt<std::string>(ManagedObject::value("keyboardType")); }
void APIParameter::setKeyboardType(std::optional<std::string> v) { ManagedObject::setValue("keyboardType", val(v)); }
std::optional<std::string> APIParameter::kpiName() const { return opt<std::string>(ManagedObject::value("kpiName")); }
void APIParameter::setKpiName(std::optional<std::string> v) { ManagedObject::setValue("kpiName", val(v)); }
// API::getSignatureString() counts a missing name as an empty text.
std::optional<std::string> APIParameter::name() const { return opt<std::string>(ManagedObject::value("name")); }
void APIParameter::setName(std::optional<std::string> v) { ManagedObject::setValue("name", val(v)); }
// The signature tests only whether a type is present, so an empty but stored type still adds its
// ":".
std::optional<std::string> APIParameter::type() const { return opt<std::string>(ManagedObject::value("type")); }
void APIParameter::setType(std::optional<std::string> v) { ManagedObject::setValue("type", val(v)); }
std::optional<std::int64_t> APIParameter::index() const { return opt<std::int64_t>(ManagedObject::value("index")); }
void APIParameter::setIndex(std::optional<std::int64_t> v) { ManagedObject::setValue("index", val(v)); }
// Has three states: absent, false and true. Testing the returned optional itself asks only whether
// a value is stored, so a stored false passes such a test; read the contained value.
std::optional<bool> APIParameter::optional() const { return opt<bool>(ManagedObject::value("optional")); }
void APIParameter::setOptional(std::optional<bool> v) { ManagedObject::setValue("optional", val(v)); }
// The call without arguments reads the attribute named "value"; the qualified base call with a key
// is the generic reader.
std::optional<platform::foundation::Data> APIParameter::value() const { return opt<platform::foundation::Data>(ManagedObject::value("value")); }
void APIParameter::setValue(std::optional<platform::foundation::Data> v) { ManagedObject::setValue("value", val(v)); }
std::shared_ptr<API> APIParameter::api() const { return as<API>(ManagedObject::object("api")); }
// Replaces the single owner; a null member is handed on unchanged.
void APIParameter::setApi(const std::shared_ptr<API>& member) { ManagedObject::setObject("api", member); }

}  // namespace trelmo
