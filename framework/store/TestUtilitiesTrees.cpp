// Clone and delete test trees: the copies, insertions, duplications and deletions of
// TestUtilities.

#include "framework/runtime/Logging.h"
#include "framework/store/Test.h"
#include "framework/store/TestAPIParameter.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestTreeSupport.h"
#include "framework/store/TestUtilities.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/FetchedResultsController.h"

namespace trelmo {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using record_values::as;
using record_values::asList;
namespace persistence = platform::persistence;
namespace ts = tree_support;

Dictionary TestUtilities::identifierMappingFromTestHeaders(const HeaderList& headers) {
    Dictionary map;
    for (auto& header : headers)
        if (header)
            if (auto id = header->identifier()) map[*id] = Value(platform::foundation::text::uuidString());
    return map;
}

std::optional<TestUtilities::HeaderList> TestUtilities::getChildTestHeadersForTestWithIdentifier(
    const std::string& rootIdentifier) {
    auto list = ts::fetch(DataManager::sharedInstance().managedObjectContext(),
                          ts::request(TestHeader::kEntityName, "rootIdentifier == %@", {rootIdentifier},
                                      TestHeader::kIndex));
    if (!list) return std::nullopt;
    return asList<TestHeader>(*list);
}

}  // namespace trelmo
