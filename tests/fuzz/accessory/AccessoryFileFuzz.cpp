// Accessory-file reader: any bytes, read as the JSON document of an accessory file, give an
// accessory description or a reason, checked against the known types of the resources.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/home/AccessoryDescription.h"
#include "platform/home/HomeJson.h"
#include "platform/home/KnownTypes.h"

using namespace platform::home;

namespace {

const KnownTypes& knownTypes() {
    static const std::shared_ptr<const KnownTypes> types = [] {
        std::string error;
        auto loaded = KnownTypes::load(std::string(VETRIX_SOURCE_RESOURCES_DIR) + "/types/known-types.json", &error);
        return loaded ? loaded : std::make_shared<const KnownTypes>();
    }();
    return *types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto document = HomeJson::parse(text, &error);
    if (!document) return 0;
    (void)AccessoryFile::parse(*document, "fuzz", knownTypes(), &error);
    return 0;
}
