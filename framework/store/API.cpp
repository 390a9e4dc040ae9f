#include "framework/store/API.h"

#include "framework/store/RecordValues.h"

#include "framework/store/APICategory.h"
#include "framework/store/APIParameter.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> API::apiClass() const { return opt<std::string>(ManagedObject::value("apiClass")); }
void API::setApiClass(std::optional<std::string> v) { ManagedObject::setValue("apiClass", val(v)); }
std::optional<std::string> API::display() const { return opt<std::string>(ManagedObject::value("display")); }
void API::setDisplay(std::optional<std::string> v) { ManagedObject::setValue("display", val(v)); }
std::optional<std::string> API::expectedAllowedValues() const { return opt<std::string>(ManagedObject::value("expectedAllowedValues")); }
void API::setExpectedAllowedValues(std::optional<std::string> v) { ManagedObject::setValue("expectedAllowedValues", val(v)); }
std::optional<std::string> API::expectedType() const { return opt<std::string>(ManagedObject::value("expectedType")); }
void API::setExpectedType(std::optional<std::string> v) { ManagedObject::setValue("expectedType", val(v)); }
std::optional<std::string> API::icon() const { return opt<std::string>(ManagedObject::value("icon")); }
void API::setIcon(std::optional<std::string> v) { ManagedObject::setValue("icon", val(v)); }
std::optional<std::string> API::identifier() const { return opt<std::string>(ManagedObject::value("identifier")); }
void API::setIdentifier(std::optional<std::string> v) { ManagedObject::setValue("identifier", val(v)); }
std::optional<std::string> API::name() const { return opt<std::string>(ManagedObject::value("name")); }
void API::setName(std::optional<std::string> v) { ManagedObject::setValue("name", val(v)); }
std::optional<bool> API::nonInternalAllowed() const { return opt<bool>(ManagedObject::value("nonInternalAllowed")); }
void API::setNonInternalAllowed(std::optional<bool> v) { ManagedObject::setValue("nonInternalAllowed", val(v)); }
std::optional<std::string> API::usage() const { return opt<std::string>(ManagedObject::value("usage")); }
void API::setUsage(std::optional<std::string> v) { ManagedObject::setValue("usage", val(v)); }
std::shared_ptr<APICategory> API::category() const { return as<APICategory>(ManagedObject::object("category")); }
void API::setCategory(const std::shared_ptr<APICategory>& member) { ManagedObject::setObject("category", member); }
std::vector<std::shared_ptr<APIParameter>> API::parameters() const { return asList<APIParameter>(ManagedObject::objects("parameters")); }
void API::setParameters(const std::vector<std::shared_ptr<APIParameter>>& members) {
    ManagedObject::setObjects("parameters", asObjects(members));
}
void API::addParametersObject(const std::shared_ptr<APIParameter>& member) { ManagedObject::addObject("parameters", member); }
void API::removeParametersObject(const std::shared_ptr<APIParameter>& member) { ManagedObject::removeObject("parameters", member); }
void API::insertObjectInParametersAtIndex(const std::shared_ptr<APIParameter>& member, std::size_t index) {
    ManagedObject::insertObject("parameters", member, index);
}

std::string API::getSignatureString() const {
    std::string signature;
    for (auto& parameter : parameters()) {
        signature += parameter->name().value_or("");
        if (parameter->type()) signature += ":";
    }
    return signature;
}

}  // namespace trelmo
