/*
 * Implements the typed accessors of a stored record on top of the base class's store of named
 * values. A getter fetches the value under its key and converts it with opt<T>(); the setter
 * converts the optional with val() and stores it under the same key. The class keeps no copy of
 * its own, so what a getter returns comes from the base class at each call.
 */
#include "framework/store/Vexil.h"

#include "framework/store/RecordValues.h"


namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

// The key is plain text that the compiler cannot check, and it must be spelled alike in getter and
// setter, or a value set would not be found again. The qualified call goes to the base class's
// value() even where that function is virtual.
std::optional<std::int64_t> Vexil::attachmentsCount() const { return opt<std::int64_t>(ManagedObject::value("attachmentsCount")); }
// An empty optional is passed on through val() as well; there is no separate method for clearing a
// value.
void Vexil::setAttachmentsCount(std::optional<std::int64_t> v) { ManagedObject::setValue("attachmentsCount", val(v)); }
std::optional<std::int64_t> Vexil::fixOrder() const { return opt<std::int64_t>(ManagedObject::value("fixOrder")); }
void Vexil::setFixOrder(std::optional<std::int64_t> v) { ManagedObject::setValue("fixOrder", val(v)); }
std::optional<std::int64_t> Vexil::identifier() const { return opt<std::int64_t>(ManagedObject::value("identifier")); }
void Vexil::setIdentifier(std::optional<std::int64_t> v) { ManagedObject::setValue("identifier", val(v)); }
std::optional<std::int64_t> Vexil::priority() const { return opt<std::int64_t>(ManagedObject::value("priority")); }
void Vexil::setPriority(std::optional<std::int64_t> v) { ManagedObject::setValue("priority", val(v)); }
// The type given to opt<>() has to match the one the setter takes, here text.
std::optional<std::string> Vexil::classification() const { return opt<std::string>(ManagedObject::value("classification")); }
void Vexil::setClassification(std::optional<std::string> v) { ManagedObject::setValue("classification", val(v)); }
std::optional<std::string> Vexil::componentName() const { return opt<std::string>(ManagedObject::value("componentName")); }
void Vexil::setComponentName(std::optional<std::string> v) { ManagedObject::setValue("componentName", val(v)); }
std::optional<std::string> Vexil::componentVersion() const { return opt<std::string>(ManagedObject::value("componentVersion")); }
void Vexil::setComponentVersion(std::optional<std::string> v) { ManagedObject::setValue("componentVersion", val(v)); }
std::optional<std::string> Vexil::fingerprint() const { return opt<std::string>(ManagedObject::value("fingerprint")); }
void Vexil::setFingerprint(std::optional<std::string> v) { ManagedObject::setValue("fingerprint", val(v)); }
std::optional<std::string> Vexil::originator() const { return opt<std::string>(ManagedObject::value("originator")); }
void Vexil::setOriginator(std::optional<std::string> v) { ManagedObject::setValue("originator", val(v)); }
// Kept as one text, not as a number or a list; a caller that needs its parts has to take them
// apart.
std::optional<std::string> Vexil::pendingUploads() const { return opt<std::string>(ManagedObject::value("pendingUploads")); }
void Vexil::setPendingUploads(std::optional<std::string> v) { ManagedObject::setValue("pendingUploads", val(v)); }
// A text and not a flag, so a caller must compare it and cannot test it as true or false.
std::optional<std::string> Vexil::reproducible() const { return opt<std::string>(ManagedObject::value("reproducible")); }
void Vexil::setReproducible(std::optional<std::string> v) { ManagedObject::setValue("reproducible", val(v)); }
std::optional<std::string> Vexil::resolution() const { return opt<std::string>(ManagedObject::value("resolution")); }
void Vexil::setResolution(std::optional<std::string> v) { ManagedObject::setValue("resolution", val(v)); }
std::optional<std::string> Vexil::state() const { return opt<std::string>(ManagedObject::value("state")); }
void Vexil::setState(std::optional<std::string> v) { ManagedObject::setValue("state", val(v)); }
std::optional<std::string> Vexil::substate() const { return opt<std::string>(ManagedObject::value("substate")); }
void Vexil::setSubstate(std::optional<std::string> v) { ManagedObject::setValue("substate", val(v)); }
std::optional<std::string> Vexil::title() const { return opt<std::string>(ManagedObject::value("title")); }
void Vexil::setTitle(std::optional<std::string> v) { ManagedObject::setValue("title", val(v)); }
std::optional<platform::foundation::Date> Vexil::createdAt() const { return opt<platform::foundation::Date>(ManagedObject::value("createdAt")); }
void Vexil::setCreatedAt(std::optional<platform::foundation::Date> v) { ManagedObject::setValue("createdAt", val(v)); }
std::optional<platform::foundation::Date> Vexil::lastModifiedAt() const { return opt<platform::foundation::Date>(ManagedObject::value("lastModifiedAt")); }
// Set only through this call: none of the other setters here touches it, so code that changes a
// record must update the time itself.
void Vexil::setLastModifiedAt(std::optional<platform::foundation::Date> v) { ManagedObject::setValue("lastModifiedAt", val(v)); }

}  // namespace trelmo
