#pragma once

#include <filesystem>

#include "platform/foundation/Result.h"

namespace catalogue {

// Writes the application's generated resources into `outputRoot` (the staged or installed
// resources folder):
//   DMTestCase.plist            the test-case catalogue, from the test-case table
//   descriptions/<TYPE>.plist   one description per characteristic and service type of the type
//                               table; any other .plist file in that folder is removed
// Every file is an XML property list, written beside its place and moved in when complete.  A bad
// table writes nothing and names the entry.
class CatalogueGenerator {
public:
    static constexpr const char* kCatalogueFileName = "DMTestCase.plist";
    static constexpr const char* kDescriptionsFolder = "descriptions";

    [[nodiscard]] static platform::foundation::Result<void> generate(const std::filesystem::path& testCaseTable,
                                                                     const std::filesystem::path& typeTable,
                                                                     const std::filesystem::path& outputRoot);
};

}  // namespace catalogue
