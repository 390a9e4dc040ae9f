/*
 * Declares a typed view over a keyed record: text values, one block of data, one flag and a link
 * to a Test. The class adds no data members, so whatever a setter writes goes to the ManagedObject
 * base and getters read it back from there. The base's keyed value and setValue stay public beside
 * the typed accessors.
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
// A forward declaration is enough here, because shared_ptr<Test> is only named in signatures; code
// that casts to or from Test needs its full definition.
class Test;

// Record of the test store's entity "Domora"; accessors read and write the stored values
// (absent values are empty optionals).
class Domora : public platform::persistence::ManagedObject {
public:
    using ManagedObject::setValue;
    using ManagedObject::value;

    static constexpr const char* kEntityName = "Domora";
    std::optional<std::string> accessoryName() const;
    void setAccessoryName(std::optional<std::string> value);
    std::optional<std::string> characteristicName() const;
    void setCharacteristicName(std::optional<std::string> value);
    std::optional<std::string> characteristicType() const;
    void setCharacteristicType(std::optional<std::string> value);
    std::optional<std::string> homeName() const;
    void setHomeName(std::optional<std::string> value);
    std::optional<std::string> serviceName() const;
    void setServiceName(std::optional<std::string> value);
    std::optional<platform::foundation::Data> possibleAPIIdentifiers() const;
    void setPossibleAPIIdentifiers(std::optional<platform::foundation::Data> value);
    std::optional<bool> readWrite() const;
    void setReadWrite(std::optional<bool> value);
    std::shared_ptr<Test> test() const;
    void setTest(const std::shared_ptr<Test>& member);
};

}  // namespace trelmo
