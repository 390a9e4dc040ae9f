#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace seedstore {

// Builds the seed test store from its description (resources/seed/TrelmoSeed.json):
//   {"records": [{"key", "entity", "values": {attribute: value},
//                 "relationships": {name: key or [keys]}}]}
// Values follow the attribute types of the model; a byte-data value is {"archive": value} (kept as
// a keyed archive of that value) or {"base64": text}.  The store is written next to `output` and
// moved into place when complete, so that a failed build never leaves half a store.
// `moreRecords` (in the same form) follow the description's records: the test cases' API records
// made from the test-case table.  Two enumerations (APIParameterEnum) of one name, or two APIs of
// one identifier, are refused, naming the record.
class SeedStoreBuilder {
public:
    static std::optional<platform::foundation::Error> build(const std::filesystem::path& modelFile,
                                                            const std::filesystem::path& seedFile,
                                                            const std::filesystem::path& output,
                                                            const platform::foundation::Array& moreRecords = {});
};

}  // namespace seedstore
