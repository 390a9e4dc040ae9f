#pragma once

#include <cstdint>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/persistence/ObjectID.h"

namespace platform::persistence {

// Values of one record as stored: attributes in model order; per relationship the member
// identifiers (at most one for to-one; to-many lists only where `manyLoaded`).  A record object
// keeps its values in this shape, so that a save writes them without copying.
struct StoredRow {
    ObjectID id;
    std::vector<foundation::Value> attributes;
    std::vector<std::vector<ObjectID>> relationships;
    std::vector<bool> manyLoaded;
    // The record's version in the store when it was read (0: not known).  Each update adds one;
    // an update of a record whose version moved on since is refused as a merge conflict.
    std::int64_t version = 0;
    // For updates: what the context changed, by attribute and relationship index.  An update
    // writes these only.
    std::vector<bool> changedAttributes;
    std::vector<bool> changedRelationships;

    bool attributeChanged(std::size_t i) const { return i < changedAttributes.size() && changedAttributes[i]; }
    bool relationshipChanged(std::size_t i) const { return i < changedRelationships.size() && changedRelationships[i]; }
    void clearChanges() {
        changedAttributes.clear();
        changedRelationships.clear();
    }
};

}  // namespace platform::persistence
