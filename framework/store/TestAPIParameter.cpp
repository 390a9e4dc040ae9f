#include "framework/store/TestAPIParameter.h"

#include "framework/store/RecordValues.h"

#include "framework/store/Test.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> TestAPIParameter::customInputName() const { return opt<std::string>(ManagedObject::value("customInputName")); }
void TestAPIParameter::setCustomInputName(std::optional<std::string> v) { ManagedObject::setValue("customInputName", val(v)); }
std::optional<std::string> TestAPIParameter::allowedValues() const { return opt<std::string>(ManagedObject::value("allowedValues")); }
void TestAPIParameter::setAllowedValues(std::optional<std::string> v) { ManagedObject::setValue("allowedValues", val(v)); }
std::optional<std::string> TestAPIParameter::name() const { return opt<std::string>(ManagedObject::value("name")); }
void TestAPIParameter::setName(std::optional<std::string> v) { ManagedObject::setValue("name", val(v)); }
std::optional<std::string> TestAPIParameter::value() const { return opt<std::string>(ManagedObject::value("value")); }
void TestAPIParameter::setValue(std::optional<std::string> v) { ManagedObject::setValue("value", val(v)); }
std::shared_ptr<Test> TestAPIParameter::test() const { return as<Test>(ManagedObject::object("test")); }
void TestAPIParameter::setTest(const std::shared_ptr<Test>& member) { ManagedObject::setObject("test", member); }

}  // namespace trelmo
