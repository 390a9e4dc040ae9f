#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/run/DMTestManager.h"

namespace trelmo {
class API;
}

namespace vetrix {

// The API records the steps of one root's tree call, fetched together when the walk starts the
// root, so that step execution looks a step's record up here instead of fetching it per step.
// The records live in the run thread's context.  A step whose record is not among them (stored
// after the root started) is fetched as before.
class DMRunApis {
public:
    // Every API record whose name one of the tree's steps names; empty when the fetch fails.
    static DMRunApis fetchForTree(const DMTestManager::HeaderList& nodes);

    // The record for a step, chosen as TestUtilities::fetchTestAPIWithName chooses: name, class
    // and identifier, else name and class, else name; the first by name.  Null when none matches.
    std::shared_ptr<trelmo::API> find(const std::string& name, const std::string& apiClass,
                                      const std::string& identifier) const;
    bool empty() const { return apis_.empty(); }

private:
    std::vector<std::shared_ptr<trelmo::API>> apis_;  // by name, as the store sorted them
    std::vector<std::string> names_;  // their names when fetched, in the same order
};

}  // namespace vetrix
