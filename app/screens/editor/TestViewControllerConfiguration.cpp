// The configuration check that the run control asks before a run.

#include <algorithm>

#include "app/screens/editor/TestViewController.h"
#include "framework/store/API.h"
#include "framework/store/DataManager.h"
#include "framework/store/RecordValues.h"
#include "framework/store/Test.h"
#include "framework/store/TestHeader.h"
#include "framework/store/TestUtilities.h"
#include "platform/persistence/Predicate.h"

namespace vetrix {

namespace persistence = platform::persistence;
using platform::foundation::Value;
using trelmo::DataManager;
using trelmo::TestUtilities;

std::shared_ptr<trelmo::API> TestViewController::apiForStep(const HeaderPtr& step) const {
    auto test = step ? step->test() : nullptr;
    auto identifier = test ? test->apiIdentifier() : std::nullopt;
    if (!identifier) return nullptr;
    auto predicate = persistence::Predicate::parse("identifier == %@", {Value(*identifier)});
    if (!predicate) return nullptr;
    auto& store = DataManager::sharedInstance();
    auto found = store.addOrFetchEntity(trelmo::API::kEntityName, predicate.value(), std::string(trelmo::API::kName),
                                        nullptr, false, store.managedObjectContext());
    if (!found || found->empty()) return nullptr;
    return trelmo::record_values::as<trelmo::API>(found->back());
}

std::optional<std::string> TestViewController::testRequiresConfiguration() const {
    auto list = listedHeaders();
    if (list.size() < 2) return std::nullopt;
    // The root is never examined.  A step that needs a value is always named, also when its API
    // cannot be found: a nameless answer would read as "configured".
    return TestUtilities::testsInArrayRequireConfiguration(std::vector<HeaderPtr>(list.begin() + 1, list.end()));
}

bool TestViewController::groupRequiresConfiguration(const HeaderPtr& group) const {
    std::vector<std::string> visiting;
    return groupRequiresConfiguration(group, visiting);
}

bool TestViewController::groupRequiresConfiguration(const HeaderPtr& group, std::vector<std::string>& visiting) const {
    auto id = group ? group->identifier() : std::nullopt;
    // A group met again on its own path (a parent link that loops) has nothing new below it.
    if (!id || std::find(visiting.begin(), visiting.end(), *id) != visiting.end()) return false;
    visiting.push_back(*id);
    for (auto& child : listedHeaders()) {
        if (!child || child->parentid() != id) continue;
        if (child->isStep()) {
            if (TestUtilities::parametersRequireConfiguration(child, apiForStep(child))) return true;
        } else if (child->isGroup() && groupRequiresConfiguration(child, visiting)) {
            return true;
        }
    }
    visiting.pop_back();
    return false;
}

}  // namespace vetrix
