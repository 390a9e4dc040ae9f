/*
 * Declares a record whose properties are all optional text, kept in the ManagedObject base and not
 * in members of the class. Setters take their optional by value, and passing an empty one replaces
 * the stored value with a default-constructed Value. Code that knows only a key can use the base's
 * value and setValue, which stay public, but it then has to handle conversion itself.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ManagedObject.h"

namespace trelmo {

// Record of the test store's entity "Logging"; accessors read and write the stored values
// (absent values are empty optionals).
class Logging : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    // Static and constexpr, so the entity name can be read from the type before any record exists.
    static constexpr const char* kEntityName = "Logging";
    std::optional<std::string> apiClass() const;
    void setApiClass(std::optional<std::string> value);
    std::optional<std::string> dumpAPIIdentifier() const;
    void setDumpAPIIdentifier(std::optional<std::string> value);
    std::optional<std::string> loggingOffAPIIdentifier() const;
    void setLoggingOffAPIIdentifier(std::optional<std::string> value);
    std::optional<std::string> loggingOnAPIIdentifier() const;
    void setLoggingOnAPIIdentifier(std::optional<std::string> value);
    std::optional<std::string> loggingStatusOffAPIIdentifier() const;
    void setLoggingStatusOffAPIIdentifier(std::optional<std::string> value);
    std::optional<std::string> loggingStatusOnAPIIdentifier() const;
    void setLoggingStatusOnAPIIdentifier(std::optional<std::string> value);
    std::optional<std::string> logLocations() const;
    void setLogLocations(std::optional<std::string> value);
};

}  // namespace trelmo
