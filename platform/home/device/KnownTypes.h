#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/home/DXCharacteristicMetadata.h"

namespace platform::home {

struct KnownCharacteristicType {
    std::string type;  // identifier text
    std::string name;  // constant suffix, e.g. "PowerState"
    std::string description;  // display text, e.g. "Power State"
    std::vector<std::string> properties;
    DXCharacteristicMetadata metadata;
    std::string currentState;  // for a target type: the type of its current-state partner
    bool requiresDeviceUnlock = false;  // a security target: the controlling device must be unlocked
};

struct KnownServiceType {
    std::string type;
    std::string name;
    std::string description;
    std::vector<std::string> required;
    std::vector<std::string> optional;
};

struct KnownCategory {
    std::string type;
    std::string name;
    std::string description;
    std::int64_t identifier = 0;
};

// The table of every service, characteristic and accessory-category type the home framework
// knows (resources/types/known-types.json).  The simulator and the description files share it.
class KnownTypes {
public:
    // The table from the installed resources, loaded once.  An unreadable table leaves it empty
    // with a log line.
    static std::shared_ptr<const KnownTypes> shared();
    // Loads a table file; the error says why it is malformed.
    [[nodiscard]] static foundation::Result<std::shared_ptr<const KnownTypes>> load(const std::filesystem::path& file);

    // Lookups by identifier text (case-insensitive) or by name ("PowerState").
    const KnownCharacteristicType* characteristic(std::string_view typeOrName) const;
    const KnownServiceType* service(std::string_view typeOrName) const;
    const KnownCategory* category(std::string_view typeOrName) const;

    const std::vector<KnownCharacteristicType>& characteristics() const { return characteristics_; }
    const std::vector<KnownServiceType>& services() const { return services_; }
    const std::vector<KnownCategory>& categories() const { return categories_; }

    // The fixed tail of every type on the platform's base identifier.
    static constexpr std::string_view kBaseTail = "-0000-1000-8000-00D4A7C35E19";
    // Whether `type` has the platform's form: eight hexadecimal digits and the base tail.
    static bool isPlatformForm(std::string_view type);

private:
    std::vector<KnownCharacteristicType> characteristics_;
    std::vector<KnownServiceType> services_;
    std::vector<KnownCategory> categories_;
    std::map<std::string, std::size_t> characteristicIndex_, serviceIndex_, categoryIndex_;
};

}  // namespace platform::home
