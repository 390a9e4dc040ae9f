// Accessory-file reader: any bytes, read as the JSON document of an accessory file, give an
// accessory description or a reason, checked against the known types of the resources.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/home/HomeJson.h"
#include "platform/home/device/AccessoryDescription.h"
#include "platform/home/device/KnownTypes.h"

using namespace platform::home;

namespace {

const KnownTypes& knownTypes() {
    static const std::shared_ptr<const KnownTypes> types = [] {
        auto loaded = KnownTypes::load(std::string(VETRIX_SOURCE_RESOURCES_DIR) + "/types/known-types.json");
        return loaded ? loaded.value() : std::make_shared<const KnownTypes>();
    }();
    return *types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = HomeJson::parse(text);
    if (!document) return 0;
    (void)AccessoryFile::parse(*document, "fuzz", knownTypes());
    return 0;
}
