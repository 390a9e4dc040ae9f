/*
 * Declares what a collection view asks in order to fill itself: the number of sections, the items
 * in each, and the cell for an index path.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/IndexPath.h"

namespace platform::ui {

class CollectionView;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    // A single-section source can leave this alone.
    virtual int64_t numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int64_t collectionViewNumberOfItemsInSection(CollectionView&, int64_t section) = 0;
    virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView&,
                                                                                     const IndexPath&) = 0;
};

}  // namespace platform::ui
