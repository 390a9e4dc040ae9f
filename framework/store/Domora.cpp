/*
 * Turns typed calls on a record into reads and writes of values stored under string keys. A getter
 * fetches the value from ManagedObject and passes it through opt<T>, which gives an empty optional
 * when the value does not convert. A setter goes the other way through val, which turns an empty
 * optional into a default-constructed Value. The link to a Test takes a separate path, through
 * object and setObject, and is cast on reading.
 */
#include "framework/store/Domora.h"

#include "framework/store/RecordValues.h"

#include "framework/store/Test.h"

namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

std::optional<std::string> Domora::accessoryName() const { return opt<std::string>(ManagedObject::value("accessoryName")); }
void Domora::setAccessoryName(std::optional<std::string> v) { ManagedObject::setValue("accessoryName", val(v)); }
std::optional<std::string> Domora::characteristicName() const { return opt<std::string>(ManagedObject::value("characteristicName")); }
void Domora::setCharacteristicName(std::optional<std::string> v) { ManagedObject::setValue("characteristicName", val(v)); }
std::optional<std::string> Domora::characteristicType() const { return opt<std::string>(ManagedObject::value("characteristicType")); }
void Domora::setCharacteristicType(std::optional<std::string> v) { ManagedObject::setValue("characteristicType", val(v)); }
std::optional<std::string> Domora::homeName() const { return opt<std::string>(ManagedObject::value("homeName")); }
void Domora::setHomeName(std::optional<std::string> v) { ManagedObject::setValue("homeName", val(v)); }
std::optional<std::string> Domora::serviceName() const { return opt<std::string>(ManagedObject::value("serviceName")); }
void Domora::setServiceName(std::optional<std::string> v) { ManagedObject::setValue("serviceName", val(v)); }
std::optional<platform::foundation::Data> Domora::possibleAPIIdentifiers() const { return opt<platform::foundation::Data>(ManagedObject::value("possibleAPIIdentifiers")); }
void Domora::setPossibleAPIIdentifiers(std::optional<platform::foundation::Data> v) { ManagedObject::setValue("possibleAPIIdentifiers", val(v)); }
// opt<bool> also accepts a stored number, so 1 reads as true and 0 as false; empty means neither
// conversion worked.
std::optional<bool> Domora::readWrite() const { return opt<bool>(ManagedObject::value("readWrite")); }
void Domora::setReadWrite(std::optional<bool> v) { ManagedObject::setValue("readWrite", val(v)); }
// The checked cast yields null both when nothing is linked and when the linked object is not a
// Test. It needs the full Test type, hence the Test.h include.
std::shared_ptr<Test> Domora::test() const { return as<Test>(ManagedObject::object("test")); }
void Domora::setTest(const std::shared_ptr<Test>& member) { ManagedObject::setObject("test", member); }

}  // namespace trelmo
