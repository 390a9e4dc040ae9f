/*
 * Builds home objects and description files for tests, by separate routes. By hand, metadata goes
 * into a characteristic and characteristics go into a service that is linked to them; from JSON,
 * the text passes through the accessory-file parser to DXAccessory::make. Descriptions are
 * independent of both: DescriptionFolder redirects a setting shared by the whole process, so it
 * must be created before the code under test looks a description up, and must live until that is
 * done.
 */
#pragma once

// Small builders for the protocol routines' tests: characteristics and services made directly,
// accessories from accessory-file JSON, and a folder of descriptions the test writes.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/CharacteristicDescriptions.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Serialization.h"
#include "platform/home/DXAccessory.h"
#include "platform/home/DXCharacteristic.h"
#include "platform/home/DXConstants.h"
#include "platform/home/DXService.h"
#include "platform/home/DXTypeConstants.h"
#include "platform/home/device/AccessoryDescription.h"

namespace protocoltest {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using namespace platform::home;

inline const std::string kReadable = DXCharacteristicPropertyReadable;
inline const std::string kWritable = DXCharacteristicPropertyWritable;

inline DXCharacteristicMetadata metadata(std::optional<std::string> format, std::optional<Value> minimum = std::nullopt,
                                         std::optional<Value> maximum = std::nullopt,
                                         std::optional<Value> step = std::nullopt) {
    DXCharacteristicMetadata m;
    m.format = std::move(format);
    m.minimumValue = std::move(minimum);
    m.maximumValue = std::move(maximum);
    m.stepValue = std::move(step);
    return m;
}

inline std::shared_ptr<DXCharacteristic> characteristic(std::string type, std::vector<std::string> properties,
                                                        std::optional<DXCharacteristicMetadata> meta = std::nullopt,
                                                        std::string description = "Thing") {
    // Joining the id before the type is moved needs no care here: std::move only casts, and
    // make_shared takes references, so the type is still whole whichever argument is evaluated
    // first. Two characteristics of one type get the same id.
    return std::make_shared<DXCharacteristic>("C-" + type, 10, std::move(type), std::move(properties),
                                              std::move(meta), std::move(description));
}

// A service holding `characteristics`, named `name`.
inline std::shared_ptr<DXService> service(std::string type, const std::vector<std::shared_ptr<DXCharacteristic>>& characteristics = {},
                                          std::string name = "Service") {
    auto s = std::make_shared<DXService>("S-" + type, 1, std::move(type), name, name, false);
    for (const auto& c : characteristics) {
        s->addCharacteristicInternal(c);
        // The link is made from both ends: the service receives the characteristic, then the
        // characteristic receives the service as a shared_ptr, which is why the service is created
        // through make_shared first.
        c->attachInternal(s);
    }
    return s;
}

// An accessory built from the JSON of an accessory file.
inline std::shared_ptr<DXAccessory> accessoryFrom(const std::string& json) {
    auto document = platform::foundation::readJson(json);
    if (!document) {
        // A function that returns a value cannot use ASSERT macros, so the failure is recorded and
        // null returned. Callers must check for null before going on.
        ADD_FAILURE() << "bad JSON";
        return nullptr;
    }
    auto description = AccessoryFile::parse(document.value(), "under-test", *KnownTypes::shared());
    if (!description) {
        ADD_FAILURE() << "refused accessory: " << description.error().localizedDescription();
        return nullptr;
    }
    return DXAccessory::make(description.value(), "A-1", description.value().name);
}

// Descriptions written by the test, read instead of the resources' for its duration.
class DescriptionFolder {
public:
    // The folder's path is fixed, so keep one instance alive at a time: the first to be destroyed
    // ends the redirection for both.
    DescriptionFolder() : folder_(platform::foundation::Folders::dataRoot() / "descriptions-under-test") {
        std::filesystem::create_directories(folder_);
        vetrix::CharacteristicDescriptions::setFolderForTesting(folder_);
    }
    ~DescriptionFolder() { vetrix::CharacteristicDescriptions::setFolderForTesting(std::nullopt); }

    const std::filesystem::path& path() const { return folder_; }

    // Writes `name`.plist (the name as given: the test may write names no type would give).
    void write(const std::string& name, Dictionary description) const {
        auto bytes = platform::foundation::writePropertyList(Value(std::move(description)),
                                                             platform::foundation::PropertyListFormat::Xml);
        // On failure this returns from write alone; the calling test carries on, already marked as
        // failed, without the new file.
        ASSERT_TRUE(bytes);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when write returns. Writing a name again replaces its earlier description.
        std::ofstream(folder_ / (name + ".plist"), std::ios::binary | std::ios::trunc) << bytes.value();
    }
    // A service description: its entry under its own type.
    void writeService(const std::string& type, Dictionary required, Dictionary optional = {}) const {
        write(type, Dictionary{{type, Value(Dictionary{{"RequiredChars", Value(std::move(required))},
                                                       {"OptionalChars", Value(std::move(optional))}})}});
    }

private:
    std::filesystem::path folder_;
};

}  // namespace protocoltest
