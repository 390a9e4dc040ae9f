/*
 * Maps typed text properties onto string keys of the underlying ManagedObject. Reading runs from
 * value through opt<std::string>, and writing runs through val to setValue, so nothing is cached
 * between calls. Every property here is text, and there are no links to other records.
 */
#include "framework/store/Logging.h"

#include "framework/store/RecordValues.h"


namespace trelmo {

using namespace record_values;
using platform::persistence::ManagedObject;

// The getter and its setter must use the same key literal. The compiler does not check keys, so a
// misspelt one would still build but separate what is written from what is read.
std::optional<std::string> Logging::apiClass() const { return opt<std::string>(ManagedObject::value("apiClass")); }
void Logging::setApiClass(std::optional<std::string> v) { ManagedObject::setValue("apiClass", val(v)); }
std::optional<std::string> Logging::dumpAPIIdentifier() const { return opt<std::string>(ManagedObject::value("dumpAPIIdentifier")); }
void Logging::setDumpAPIIdentifier(std::optional<std::string> v) { ManagedObject::setValue("dumpAPIIdentifier", val(v)); }
// This key and loggingStatusOffAPIIdentifier differ by a single word and have the same type, so a
// mix-up would compile without complaint.
std::optional<std::string> Logging::loggingOffAPIIdentifier() const { return opt<std::string>(ManagedObject::value("loggingOffAPIIdentifier")); }
void Logging::setLoggingOffAPIIdentifier(std::optional<std::string> v) { ManagedObject::setValue("loggingOffAPIIdentifier", val(v)); }
std::optional<std::string> Logging::loggingOnAPIIdentifier() const { return opt<std::string>(ManagedObject::value("loggingOnAPIIdentifier")); }
void Logging::setLoggingOnAPIIdentifier(std::optional<std::string> v) { ManagedObject::setValue("loggingOnAPIIdentifier", val(v)); }
std::optional<std::string> Logging::loggingStatusOffAPIIdentifier() const { return opt<std::string>(ManagedObject::value("loggingStatusOffAPIIdentifier")); }
void Logging::setLoggingStatusOffAPIIdentifier(std::optional<std::string> v) { ManagedObject::setValue("loggingStatusOffAPIIdentifier", val(v)); }
std::optional<std::string> Logging::loggingStatusOnAPIIdentifier() const { return opt<std::string>(ManagedObject::value("loggingStatusOnAPIIdentifier")); }
void Logging::setLoggingStatusOnAPIIdentifier(std::optional<std::string> v) { ManagedObject::setValue("loggingStatusOnAPIIdentifier", val(v)); }
// The value is handled as one string; it is neither split on reading nor joined on writing.
std::optional<std::string> Logging::logLocations() const { return opt<std::string>(ManagedObject::value("logLocations")); }
void Logging::setLogLocations(std::optional<std::string> v) { ManagedObject::setValue("logLocations", val(v)); }

}  // namespace trelmo
